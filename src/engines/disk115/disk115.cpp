/*
 * Constructs the engine under the configured name "115disk", which differs from the namespace's
 * spelling.
 */
#include "engines/disk115/disk115.hpp"

namespace pellix::disk115 {

Disk115::Disk115() : Base(storage::Config{.Name = "115disk", .Direct = false, .NoCache = false}) {}

std::shared_ptr<storage::Storage> New() { return std::make_shared<Disk115>(); }

}  // namespace pellix::disk115
