/*
 * Splits a Destination value into host and decoded path: bytes are screened first, then any scheme
 * and authority are taken off, and the remaining path is checked for broken escapes before it is
 * decoded.
 */
#include "webdav/destination.hpp"

#include "http/request.hpp"

namespace pellix::webdav {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool wellEscaped(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // "%41" passes with i + 2 = 2 below size 3; "%4" fails before any read past the end.
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

}  // namespace

std::optional<Destination> parseDestination(std::string_view value) {
    if (value.empty()) return std::nullopt;
    for (char ch : value) {
        // Where char is signed, UTF-8 bytes would be negative and fail the control character test.
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == ' ') return std::nullopt;
    }
    Destination d;
    std::string_view rest = value;
    std::size_t colon = rest.find(':');
    std::size_t slash = rest.find('/');
    // A colon after the first slash belongs to the path, as in "/a:b".
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        // scheme "://" authority path
        if (colon == 0 || rest.substr(colon + 1, 2) != "//") return std::nullopt;
        rest.remove_prefix(colon + 3);
        std::size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        d.host = std::string(authority);
        // substr(npos) would throw, so a URL ending at its authority gets an empty path.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    // Cut before decoding, so an escaped "%3F" stays in the path as "?".
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!wellEscaped(rest)) return std::nullopt;
    d.path = http::PercentDecode(rest);
    return d;
}

}  // namespace pellix::webdav
