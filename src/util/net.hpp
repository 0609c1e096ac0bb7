#pragma once
// The address of the client behind a request.

#include <string>
#include <string_view>

namespace pellix::http {
struct Request;
}

namespace pellix::util {

// "X-Real-IP" when it parses as an address, else the first piece of
// "X-Forward-For" (split at ",", pieces taken as they stand) that parses,
// else the host of the connection's remote address; empty when none does.
std::string ClientIP(const http::Request& req);

// Whether text is an IPv4 or IPv6 address in its usual notation (no zone,
// no brackets, no surrounding blanks).
bool IsIPAddress(std::string_view text);

}  // namespace pellix::util
