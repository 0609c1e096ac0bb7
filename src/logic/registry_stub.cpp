// Placeholder until the engine registry lands.
#include "logic/init.hpp"
namespace pellix::logic {
void RegisterEngines() {}
}  // namespace pellix::logic
