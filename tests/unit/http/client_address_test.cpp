/*
 * Checks which address and scheme a request is taken to come from. ClientIP goes through
 * X-Real-IP, X-Forward-For, X-Forwarded-For and then the connection's remote address, and the
 * first that yields a valid address wins. SignInAddress uses a header only when the connection
 * comes from a loopback or private network, and Scheme combines the TLS flag with
 * X-Forwarded-Proto. Each table case builds a new Request, so no header carries over to the next.
 */
#include "http/client_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellix::http {
namespace {

struct Case {
    const char* name;
    std::string realIP;         // empty: header absent
    std::string forward;        // "X-Forward-For"; empty: absent
    std::string forwarded;      // "X-Forwarded-For"; empty: absent
    // The peer as "address:port", with IPv6 in brackets. The port may be empty, but the colon
    // before it must be there.
    std::string remote;
    // Empty when no source gives an address, as for a host name or an IPv6 address with a zone.
    std::string want;
};

TEST(ClientIP, HeadersThenRemoteAddress) {
    // A source that does not parse is passed over, not treated as an error: "nobody" in X-Real-IP
    // leads on to the first X-Forward-For piece, 10.0.0.1. The case with the NUL gives its length,
    // 9, because a string built without one would stop at the NUL and hold the valid 1.2.3.4.
    const Case cases[] = {
        {"real ipv4", "1.2.3.4", "10.0.0.1", "10.0.0.9", "9.9.9.9:1", "1.2.3.4"},
        {"real ipv6", "2001:db8::7", "", "", "9.9.9.9:1", "2001:db8::7"},
        {"real not an address", "nobody", "10.0.0.1, 10.0.0.2", "", "9.9.9.9:1", "10.0.0.1"},
        {"real with a blank", "1.2.3.4 ", "", "", "9.9.9.9:1", "9.9.9.9"},
        {"real leading zero", "01.2.3.4", "", "", "9.9.9.9:1", "9.9.9.9"},
        {"real with embedded NUL", std::string("1.2.3.4\0x", 9), "", "", "9.9.9.9:1", "9.9.9.9"},
        // X-Forward-For pieces are taken as they stand: " 10.0.0.2" does not parse.
        {"forward first piece bad", "", "junk, 10.0.0.2", "", "192.168.1.5:5000", "192.168.1.5"},
        {"forward no blank", "", "junk,10.0.0.2", "", "192.168.1.5:5000", "10.0.0.2"},
        {"forward empty first piece", "", ",10.0.0.3", "", "192.168.1.5:5000", "10.0.0.3"},
        {"forward ipv6 piece", "", "::1", "", "192.168.1.5:5000", "::1"},
        {"forward before forwarded", "", "10.0.0.4", "10.0.0.5", "192.168.1.5:5000", "10.0.0.4"},
        // X-Forwarded-For is a list as proxies write it: leftmost address, blanks trimmed.
        {"forwarded leftmost", "", "", "198.51.100.1, 10.0.0.1", "127.0.0.1:1", "198.51.100.1"},
        {"forwarded padded", "", "", "  198.51.100.2  ", "127.0.0.1:1", "198.51.100.2"},
        {"forwarded skips junk", "", "", "unknown, 10.0.0.6", "127.0.0.1:1", "10.0.0.6"},
        {"forwarded all junk", "", "", "unknown", "127.0.0.1:1", "127.0.0.1"},
        {"remote ipv6 in brackets", "", "", "", "[::1]:8080", "::1"},
        {"remote ipv6 with zone", "", "", "", "[fe80::1%eth0]:80", ""},
        {"remote ipv6 without brackets", "", "", "", "::1:80", ""},
        {"remote host name", "", "", "", "localhost:80", ""},
        {"remote without port", "", "", "", "1.2.3.4", ""},
        {"remote empty port", "", "", "", "1.2.3.4:", "1.2.3.4"},
        {"remote unclosed bracket", "", "", "", "[::1:80", ""},
        {"nothing at all", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        Request req;
        // An empty text leaves the header out altogether instead of sending it with a blank value.
        if (!c.realIP.empty()) req.headers.Add("X-Real-IP", c.realIP);
        if (!c.forward.empty()) req.headers.Add("X-Forward-For", c.forward);
        if (!c.forwarded.empty()) req.headers.Add("X-Forwarded-For", c.forwarded);
        req.remoteAddr = c.remote;
        EXPECT_EQ(ClientIP(req), c.want) << c.name;
    }
}

// Headers are added to one request from the lowest rank to the highest, so each answer changes
// only if the lower-case name was recognised and outranks the one before.
TEST(ClientIP, HeaderNamesMatchInAnyCase) {
    Request req;
    req.remoteAddr = "9.9.9.9:1";
    req.headers.Add("x-forwarded-for", "10.0.0.1");
    EXPECT_EQ(ClientIP(req), "10.0.0.1");
    req.headers.Add("x-forward-for", "10.0.0.2");
    EXPECT_EQ(ClientIP(req), "10.0.0.2");
    req.headers.Add("x-real-ip", "10.0.0.3");
    EXPECT_EQ(ClientIP(req), "10.0.0.3");
}

// Forwarding headers count for sign-in throttling only from where a proxy
// would connect; a client on the open network is counted by its own address.
TEST(SignInAddress, HeadersOnlyFromAProxyNetwork) {
    const struct {
        const char* remote;
        const char* realIP;
        std::string want;
    } cases[] = {
        {"127.0.0.1:5000", "198.51.100.7", "198.51.100.7"},
        {"[::1]:5000", "198.51.100.7", "198.51.100.7"},
        {"10.1.2.3:5000", "198.51.100.7", "198.51.100.7"},
        {"172.20.0.2:5000", "198.51.100.7", "198.51.100.7"},
        {"192.168.1.5:5000", "198.51.100.7", "198.51.100.7"},
        {"[fd00::5]:5000", "198.51.100.7", "198.51.100.7"},
        {"[::ffff:127.0.0.1]:5000", "198.51.100.7", "198.51.100.7"},
        {"203.0.113.9:5000", "198.51.100.7", "203.0.113.9"},
        {"172.32.0.1:5000", "198.51.100.7", "172.32.0.1"},
        {"[2001:db8::9]:5000", "198.51.100.7", "2001:db8::9"},
        {"[::ffff:203.0.113.9]:5000", "198.51.100.7", "::ffff:203.0.113.9"},
        {"203.0.113.9:5000", "", "203.0.113.9"},
        {"127.0.0.1:5000", "", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        Request req;
        req.remoteAddr = c.remote;
        // Without the header, even a peer on a proxy network is counted by its own address, as the
        // last case shows.
        if (*c.realIP != '\0') req.headers.Add("X-Real-IP", c.realIP);
        EXPECT_EQ(SignInAddress(req), c.want) << c.remote << " " << c.realIP;
    }
}

TEST(Scheme, TlsOrExactlyHttpsFromTheProxy) {
    // Only the exact text "https" changes the answer; "HTTPS" and the list "https,http" both leave
    // it at http. A TLS connection is https whatever the header says, so "http" cannot lower it.
    const struct {
        bool tls;
        const char* forwardedProto;  // nullptr: absent
        std::string_view want;
    } cases[] = {
        {false, nullptr, "http"},   {true, nullptr, "https"},         {false, "https", "https"},
        {false, "HTTPS", "http"},   {false, "https,http", "http"},    {true, "http", "https"},
    };
    for (const auto& c : cases) {
        Request req;
        req.tls = c.tls;
        // The null check keeps an absent header apart from an empty one; a null pointer must not
        // be turned into a string.
        if (c.forwardedProto) req.headers.Set("X-Forwarded-Proto", c.forwardedProto);
        EXPECT_EQ(Scheme(req), c.want) << c.tls << " " << (c.forwardedProto ? c.forwardedProto : "-");
    }
}

}  // namespace
}  // namespace pellix::http
