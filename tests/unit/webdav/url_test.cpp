/*
 * Pins down how a URL is split into host and decoded path, and how a request path loses its mount
 * prefix and is normalized.
 */
#include <gtest/gtest.h>

#include "webdav/handler_path.hpp"
#include "webdav/url.hpp"

namespace {

using namespace pellix::webdav;

// User info, query and fragment are dropped, while the port and the IPv6 brackets stay with the
// host.
TEST(ParseURL, HostAndDecodedPath) {
    struct Case {
        const char* raw;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"http://h:8888/dav/a%20b?x=1#f", "h:8888", "/dav/a b"},
        {"https://user:pw@[::1]:443/dav/%E4%B8%AD", "[::1]:443", "/dav/中"},
        {"http://h", "h", ""},
        {"//h/dav/x", "h", "/dav/x"},
        {"/dav/x", "", "/dav/x"},
        {"urn:uuid:123", "", ""},
        {"dav/x", "", "dav/x"},
    };
    for (const auto& c : cases) {
        auto u = parseURL(c.raw);
        ASSERT_TRUE(u) << c.raw;
        EXPECT_EQ(u->host, c.host) << c.raw;
        EXPECT_EQ(u->path, c.path) << c.raw;
    }
    for (const char* bad : {"http://h/a%zz", "http://h/a%2", "http://h:port/x", "/a\nb", ":x", "1a:b/c", "http://[::1/x"}) {
        EXPECT_FALSE(parseURL(bad)) << bad;
    }
}

TEST(HandlerPath, StripPrefixAndSlashClean) {
    EXPECT_EQ(stripPrefix("/dav", "/dav"), "");
    EXPECT_EQ(stripPrefix("/dav", "/dav/"), "/");
    EXPECT_EQ(stripPrefix("/dav", "/dav/a/b.txt"), "/a/b.txt");
    // The prefix must end at a segment boundary, so /davx does not match /dav; nullopt marks no
    // match, while an exact match gives an empty string.
    EXPECT_EQ(stripPrefix("/dav", "/davx"), std::nullopt);
    EXPECT_EQ(stripPrefix("/dav", "/other"), std::nullopt);
    EXPECT_EQ(stripPrefix("", "/x"), "/x");

    EXPECT_EQ(slashClean(""), "/");
    EXPECT_EQ(slashClean("a//b/./"), "/a/b");
    EXPECT_EQ(slashClean("/../x"), "/x");
}

}  // namespace
