#include "util/net.hpp"

#include <arpa/inet.h>

#include <optional>

#include "http/request.hpp"

namespace pellix::util {

namespace {

// The host of "host:port" (IPv6 hosts in brackets), or nothing when the text
// is not of that form.
std::optional<std::string_view> hostOfHostPort(std::string_view addr) {
    if (!addr.empty() && addr.front() == '[') {
        const std::size_t close = addr.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        if (close + 1 >= addr.size() || addr[close + 1] != ':') return std::nullopt;
        if (addr.find_first_of("[]", close + 1) != std::string_view::npos) return std::nullopt;
        return addr.substr(1, close - 1);
    }
    const std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view host = addr.substr(0, colon);
    // A bare IPv6 host without brackets is ambiguous; so are stray brackets.
    if (host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
    if (addr.find_first_of("[]", colon) != std::string_view::npos) return std::nullopt;
    return host;
}

}  // namespace

bool IsIPAddress(std::string_view text) {
    // inet_pton stops at a NUL, so an embedded one would hide trailing junk.
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return false;
    const std::string s(text);
    unsigned char buf[16];
    return ::inet_pton(AF_INET, s.c_str(), buf) == 1 || ::inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

std::string ClientIP(const http::Request& req) {
    const std::string_view realIP = req.Header("X-Real-IP");
    if (IsIPAddress(realIP)) return std::string(realIP);

    const std::string_view forwarded = req.Header("X-Forward-For");
    std::size_t start = 0;
    while (start <= forwarded.size()) {
        std::size_t comma = forwarded.find(',', start);
        if (comma == std::string_view::npos) comma = forwarded.size();
        const std::string_view piece = forwarded.substr(start, comma - start);
        if (IsIPAddress(piece)) return std::string(piece);
        start = comma + 1;
    }

    const std::optional<std::string_view> host = hostOfHostPort(req.remoteAddr);
    if (host && IsIPAddress(*host)) return std::string(*host);
    return {};
}

}  // namespace pellix::util
