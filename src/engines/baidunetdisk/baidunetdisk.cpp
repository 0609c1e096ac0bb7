/*
 * Fixes the engine's name and flags at construction; each New() call makes a separate shared
 * instance.
 */
#include "engines/baidunetdisk/baidunetdisk.hpp"

namespace pellix::baidunetdisk {

Baidunetdisk::Baidunetdisk() : Base(storage::Config{.Name = "baidunetdisk", .Direct = false, .NoCache = false}) {}

std::shared_ptr<storage::Storage> New() { return std::make_shared<Baidunetdisk>(); }

}  // namespace pellix::baidunetdisk
