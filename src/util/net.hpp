#pragma once
// Address notation.

#include <string_view>

namespace pellix::util {

// Whether text is an IPv4 or IPv6 address in its usual notation (no zone,
// no brackets, no surrounding blanks).
bool IsIPAddress(std::string_view text);

}  // namespace pellix::util
