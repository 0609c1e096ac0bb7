/*
 * Rewrites text byte by byte as printable ASCII; as the backslash is escaped too, different inputs
 * give different outputs.
 */
#include "util/escape.hpp"

#include <fmt/format.h>

namespace pellix::util {

std::string EscapeForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so bytes from 0x80 up compare as large, not negative: UTF-8 "é" becomes \xc3\xa9.
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7f) {
            out += fmt::format("\\x{:02x}", ch);
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

}  // namespace pellix::util
