#pragma once

#include <string>
#include <string_view>

namespace pellix::util {

// Outside text made safe to show on a terminal or in a log line: '"' and '\'
// get a backslash, control and non-ASCII bytes become \xNN.
std::string EscapeForDisplay(std::string_view text);

}  // namespace pellix::util
