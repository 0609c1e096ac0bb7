// Placeholder until the domain start-up lands.
#include "logic/init.hpp"
namespace pellix::logic {
void Init() {}
}  // namespace pellix::logic
