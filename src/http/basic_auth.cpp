#include "http/basic_auth.hpp"

#include <algorithm>

#include "http/headers.hpp"
#include "util/base64.hpp"

namespace pellix::http {

std::optional<BasicCredentials> ParseBasicAuth(std::string_view header) {
    constexpr std::string_view kScheme = "Basic ";
    if (header.size() < kScheme.size() || !IEquals(header.substr(0, kScheme.size()), kScheme)) return std::nullopt;
    // Decoded in a room each thread reuses: usual names and passwords then
    // fit their strings' own space and the parse takes nothing from the heap.
    thread_local std::string decoded;
    std::optional<BasicCredentials> creds;
    if (util::DecodeBase64Into(header.substr(kScheme.size()), util::Base64::Standard, decoded)) {
        const std::string_view text = decoded;
        if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
            creds = BasicCredentials{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
        }
    }
    // The password stays no longer than the request in this room.
    std::fill(decoded.begin(), decoded.end(), '\0');
    return creds;
}

}  // namespace pellix::http
