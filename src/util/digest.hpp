#pragma once
// Message digests as lower-case hexadecimal texts.

#include <string>
#include <string_view>

namespace pellix::util {

// MD5 of the bytes of text: 32 lower-case hexadecimal digits.
std::string ToMD5(std::string_view text);

}  // namespace pellix::util
