#pragma once
// Pieces of the request log, apart so they can be checked on their own.

#include <chrono>
#include <string>
#include <string_view>

namespace pellix::log {

// "[HTTP] | 200 |        850µs |       127.0.0.1 | GET      \"/a\"".
std::string RequestLine(int status, std::chrono::nanoseconds took, std::string_view clientIP,
                        std::string_view method, std::string_view path);

}  // namespace pellix::log
