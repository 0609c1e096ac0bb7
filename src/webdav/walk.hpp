#pragma once
// Walking the virtual tree depth-first from one entry, one folder listing
// per level held at a time.

#include <functional>
#include <string>

#include "msg/fileinfo.hpp"
#include "util/result.hpp"

namespace pellix::webdav {

// Visits an entry under its handler path; an error ends the walk.
using WalkVisit = std::function<Result<void>(const std::string& name, const msg::Finfo& entry)>;

// Visits the entry, then (for a folder and a depth other than 0) each child
// in the order its listing gives them: depth 1 visits the children only,
// infinite depth (kInfiniteDepth) the whole subtree. A failed listing ends
// the walk with its error.
Result<void> walkFSOverride(int depth, const std::string& name, const msg::Finfo& entry, const WalkVisit& visit);

}  // namespace pellix::webdav
