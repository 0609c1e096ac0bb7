#pragma once
// HTTP Basic credentials (RFC 7617) from an "Authorization" header value.

#include <optional>
#include <string>
#include <string_view>

namespace pellix::http {

struct BasicCredentials {
    std::string username;
    std::string password;
};

// "Basic " (any letter case) and standard base64 of "user:password";
// nullopt for anything else.
std::optional<BasicCredentials> ParseBasicAuth(std::string_view header);

}  // namespace pellix::http
