#pragma once

#include <string_view>

namespace pellix::cli {

// The commit the program was built from ("-dirty" when the sources had
// changes beside it, "unknown" outside a git checkout). Defined by a file
// generated at build time and linked into the executable only.
std::string_view BuildCommit();

}  // namespace pellix::cli
