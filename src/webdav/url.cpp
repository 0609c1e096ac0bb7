/*
 * Splits a URL into scheme, host and path by cutting pieces off a view from the outside in:
 * fragment, scheme, query, then authority. Splitting happens on the raw text and decoding comes
 * last, so an escaped delimiter such as %2F or %3F cannot move a boundary. Each decoded piece
 * first has its escapes checked, and a failed check gives up the whole URL.
 */
#include "webdav/url.hpp"

#include <cctype>

#include "http/request.hpp"

namespace pellix::webdav {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Every '%' needs two hex digits after it. In "a%4" the '%' is at 1 and the size is 3, so 1 + 2 >=
// 3 refuses it before s[i + 2] is read.
bool validEscapes(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (i + 2 >= s.size()) return false;
        if (!isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

// The scheme's length when s starts with "scheme:", else 0.
std::size_t schemeLength(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') return i;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// host, "[v6]" or either followed by ":digits"; user information is dropped.
std::optional<std::string> parseAuthority(std::string_view authority) {
    // The last '@' counts, so "a@b@host" gives "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    std::string_view port;
    // Brackets go first because an IPv6 address has colons of its own: in "[::1]:80" the port is
    // looked for after the ']', not at the last colon by chance.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::nullopt;
        port = after.empty() ? after : after.substr(1);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        port = authority.substr(colon + 1);
    }
    // An empty port passes, so "host:" is accepted and keeps its colon in the result.
    for (const char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    if (!validEscapes(authority)) return std::nullopt;
    return http::PercentDecode(authority);
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view raw) {
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    // The fragment goes before the query is looked for, since a '?' may stand inside a fragment,
    // as in "/a#b?c".
    if (const std::size_t hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);

    std::string_view rest = raw;
    const std::size_t scheme = schemeLength(rest);
    if (scheme > 0) rest = rest.substr(scheme + 1);
    if (const std::size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);

    URLParts out;
    for (const char c : raw.substr(0, scheme)) {
        out.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (rest.starts_with("//")) {
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        // Without a slash the length is npos, so the whole rest is the authority and the path
        // stays empty.
        auto host = parseAuthority(rest.substr(0, slash));
        if (!host) return std::nullopt;
        out.host = std::move(*host);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else if (scheme > 0 && !rest.starts_with('/')) {
        rest = {};  // opaque, as in "urn:x": no path to speak of
    } else if (scheme == 0 && rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        // "1a:b/c" ends here: a scheme cannot start with a digit, yet its first segment holds a
        // colon. "/a:b" passes, as its first segment is empty.
        return std::nullopt;
    }
    if (!validEscapes(rest)) return std::nullopt;
    out.path = http::PercentDecode(rest);
    return out;
}

}  // namespace pellix::webdav
