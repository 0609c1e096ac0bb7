/*
 * Turns proxy headers and the connection's remote address into one textual client address, and
 * picks the request's scheme. Candidates are views into the request's own text, checked with
 * util::IsIPAddress, and only the chosen one is copied into a returned string. ClientIP tries the
 * headers before the peer; SignInAddress looks at the peer first and lets the headers decide only
 * when that peer is in a proxy network or does not parse.
 */
#include "http/client_address.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

#include "util/net.hpp"

namespace pellix::http {

namespace {

// The host of "host:port" (IPv6 hosts in brackets), or nothing when the text
// is not of that form.
std::optional<std::string_view> hostOfHostPort(std::string_view addr) {
    if (!addr.empty() && addr.front() == '[') {
        const std::size_t close = addr.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The colon must follow the bracket directly: "[::1]:80" has its "]" at 4 and gives "::1",
        // while "[::1]" alone is refused. The port's text is not checked.
        if (close + 1 >= addr.size() || addr[close + 1] != ':') return std::nullopt;
        if (addr.find_first_of("[]", close + 1) != std::string_view::npos) return std::nullopt;
        return addr.substr(1, close - 1);
    }
    // The last colon splits off the port, so "::1:80" leaves the host "::1", whose own colons get
    // it refused below.
    const std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view host = addr.substr(0, colon);
    // A bare IPv6 host without brackets is ambiguous; so are stray brackets.
    if (host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
    if (addr.find_first_of("[]", colon) != std::string_view::npos) return std::nullopt;
    return host;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The first piece of a comma-separated list that is an address.
std::optional<std::string_view> firstAddress(std::string_view list, bool trim) {
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view piece = list.substr(start, comma - start);
        if (trim) piece = trimBlanks(piece);
        if (util::IsIPAddress(piece)) return piece;
        // After the last piece this is one past the end of the list, which ends the loop.
        start = comma + 1;
    }
    return std::nullopt;
}

// Loopback, private (RFC 1918, RFC 4193) and link-local addresses: where a
// proxy in front of this server connects from.
bool isProxyNetwork(std::string_view host) {
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        // s_addr is in network byte order, so b[0] is the first number of the dotted address on
        // any machine.
        const auto* b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
        // The mask covers 172.16 to 172.31: 31 & 0xF0 is 16, but 32 & 0xF0 is 32.
        return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
               (b[0] == 169 && b[1] == 254);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    const unsigned char* b = v6.s6_addr;
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMappedV4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, kLoopback, 16) == 0) return true;
    if (std::memcmp(b, kMappedV4, 12) == 0) {
        char v4text[INET_ADDRSTRLEN];
        return ::inet_ntop(AF_INET, b + 12, v4text, sizeof v4text) != nullptr && isProxyNetwork(v4text);
    }
    // The masks match fc00::/7 (0xFD & 0xFE is 0xFC) and fe80::/10 (second byte 0x80 to 0xBF).
    return (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

}  // namespace

std::string ClientIP(const Request& req) {
    const std::string_view realIP = req.Header("X-Real-IP");
    if (util::IsIPAddress(realIP)) return std::string(realIP);
    if (auto ip = firstAddress(req.Header("X-Forward-For"), false)) return std::string(*ip);
    if (auto ip = firstAddress(req.Header("X-Forwarded-For"), true)) return std::string(*ip);
    const std::optional<std::string_view> host = hostOfHostPort(req.remoteAddr);
    if (host && util::IsIPAddress(*host)) return std::string(*host);
    return {};
}

std::string SignInAddress(const Request& req) {
    const std::optional<std::string_view> peer = hostOfHostPort(req.remoteAddr);
    if (!peer || !util::IsIPAddress(*peer)) return ClientIP(req);
    if (isProxyNetwork(*peer)) return ClientIP(req);
    return std::string(*peer);
}

std::string_view Scheme(const Request& req) {
    // The || binds tighter than the ?:, so either condition gives "https". Both results are
    // literals, so the view outlives the request.
    return req.tls || req.Header("X-Forwarded-Proto") == "https" ? "https" : "http";
}

}  // namespace pellix::http
