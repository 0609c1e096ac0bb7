#pragma once
// The entity tag of an entry: its modification time in nanoseconds since
// 1970 and its size, both in lower-case hexadecimal, in double quotes.

#include <cstdint>
#include <string>

#include "util/time.hpp"

namespace pellix::webdav {

std::string entityTag(const util::Time& modTime, std::int64_t size);
// The same, appended to out.
void AppendEntityTag(std::string& out, const util::Time& modTime, std::int64_t size);

}  // namespace pellix::webdav
