#pragma once
// The byte order of a folder's names, as std::string's operator< gives it.

#include <cstdint>
#include <string>
#include <vector>

namespace pellix::native {

// Sorts order (indices into names) by the names' bytes. Names of one folder
// tend to share a long beginning ("IMG_2024...", "file-0..."), which every
// comparison of a plain sort walks again: the beginning all names share is
// skipped once, and the next eight bytes are compared as one number.
void SortByName(const std::vector<std::string>& names, std::vector<std::uint32_t>& order);

}  // namespace pellix::native
