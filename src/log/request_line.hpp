#pragma once
// Pieces of the request log, apart so they can be checked on their own.

#include <chrono>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace pellix::log {

// The client address as the request log reports it: the leftmost entry of
// X-Forwarded-For, then X-Real-IP (both trusted from any sender), then the
// host of the peer address; empty when none gives one.
std::string RequestLogClientIP(const http::Request& request);

// "[HTTP] | 200 |        850µs |       127.0.0.1 | GET      \"/a\"".
std::string RequestLine(int status, std::chrono::nanoseconds took, std::string_view clientIP,
                        std::string_view method, std::string_view path);

}  // namespace pellix::log
