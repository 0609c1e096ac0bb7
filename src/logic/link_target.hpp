#pragma once
// Where a virtual path leads once the links of its storage are followed. A
// local directory may hold a link to another of its folders; what guards
// that folder must guard the link's way to it too.

#include <optional>
#include <string>

#include "storage/storage.hpp"

namespace pellix::logic {

// The virtual path that path (standardized, inside s) reaches: s's mount
// path followed by the place below its root that the path leads to. Nothing
// when that is path itself, when s has no links, or when the way cannot be
// followed (such a path cannot be served either).
std::optional<std::string> LinkTarget(const std::string& path, storage::Storage& s);

}  // namespace pellix::logic
