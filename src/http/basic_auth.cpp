#include "http/basic_auth.hpp"

#include "http/headers.hpp"
#include "util/base64.hpp"

namespace pellix::http {

std::optional<BasicCredentials> ParseBasicAuth(std::string_view header) {
    constexpr std::string_view kScheme = "Basic ";
    if (header.size() < kScheme.size() || !IEquals(header.substr(0, kScheme.size()), kScheme)) return std::nullopt;
    auto decoded = util::DecodeBase64(header.substr(kScheme.size()), util::Base64::Standard);
    if (!decoded) return std::nullopt;
    std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace pellix::http
