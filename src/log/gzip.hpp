#pragma once

#include <string>

#include "util/result.hpp"

namespace pellix::log {

// Compresses src into dst in gzip format. On failure dst is removed and src
// is left as it was; src is never removed here.
Result<void> GzipFile(const std::string& src, const std::string& dst);

}  // namespace pellix::log
