#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webdav/lock_headers.hpp"

namespace {

using namespace pellix::webdav;
using namespace std::chrono_literals;

// A compact text form of a parsed header: lists separated by " | ", each
// "tag: cond cond", a condition "!" for Not then "t=" token or "e=" etag.
std::string describe(const std::vector<ifList>& lists) {
    std::string out;
    for (const auto& l : lists) {
        if (!out.empty()) out += " | ";
        out += l.resourceTag + ":";
        for (const auto& c : l.conditions) {
            out += ' ';
            if (c.Not) out += '!';
            out += c.ETag.empty() ? "t=" + c.Token : "e=" + c.ETag;
        }
    }
    return out;
}

TEST(ParseIfHeader, AcceptedForms) {
    const std::pair<const char*, const char*> cases[] = {
        {"(<123>)", ": t=123"},
        {"  (<123>)\t", ": t=123"},
        {"(<1> [\"e\"]) (Not <2>)", ": t=1 e=\"e\" | : !t=2"},
        {"(Not<DAV:no-lock>)", ": !t=DAV:no-lock"},
        {"(word Not [W/\"x\"])", ": t=word !e=W/\"x\""},
        {"(<a b>)(<c>)", ": t=a b | : t=c"},
        {"<http://h/dav/a> (<1>) (<2>) <http://h/dav/b> (<3>)", "http://h/dav/a: t=1 | http://h/dav/a: t=2 | http://h/dav/b: t=3"},
        {"<>(<1>)", ": t=1"},
        {"(<>)", ": t="},
    };
    for (const auto& [header, want] : cases) {
        auto got = parseIfHeader(header);
        ASSERT_TRUE(got.has_value()) << header;
        EXPECT_EQ(describe(*got), want) << header;
    }
}

TEST(ParseIfHeader, RefusedForms) {
    const char* cases[] = {
        "",
        "   ",
        "<123>",                       // a tag with no list
        "123",                         // a bare word
        "()",                          // a list without conditions
        "(<1>",                        // unclosed list
        "(<1)",                        // unclosed tag
        "([etag)",                     // unclosed entity tag
        "(Not)",                       // Not without its condition
        "(Not Not <1>)",
        "(<1>) <http://h/a> (<2>)",    // untagged then tagged
        "<http://h/a> <http://h/b> (<1>)",  // tag directly after a tag
        "<http://h/a> (<1>) <http://h/b>",  // tag at the end
        "<http://h/a> (<1>) junk",
        "(<1>) junk",
        "(<1> >)",
        "(<1> ])",
        "(<1> (<2>))",
        ")",
    };
    for (const char* header : cases) EXPECT_FALSE(parseIfHeader(header).has_value()) << header;
}

TEST(ParseTimeout, Values) {
    const std::pair<const char*, LockDuration> ok[] = {
        {"", kNoExpiry},
        {"Infinite", kNoExpiry},
        {" Infinite , Second-60", kNoExpiry},
        {"Second-0", 0s},
        {"Second-60", 60s},
        {"Second-007", 7s},
        {"Second-4294967295", LockDuration(4294967295)},
        {"Second-10, Infinite", 10s},
        // Longer than the RFC's largest number: that number, for the
        // caller to clamp.
        {"Second-4294967296", LockDuration(4294967295)},
        {"Second-99999999999999999999999", LockDuration(4294967295)},
    };
    for (const auto& [header, want] : ok) {
        auto got = parseTimeout(header);
        ASSERT_TRUE(got.has_value()) << header;
        EXPECT_EQ(*got, want) << header;
    }
    const char* bad[] = {"Second-", "Second-+5",
                         "Second--1", "Second-1x", "second-5", "infinite", "Infinity", " ", "Second- 5"};
    for (const char* header : bad) {
        auto got = parseTimeout(header);
        ASSERT_FALSE(got.has_value()) << header;
        EXPECT_EQ(got.error().text, "webdav: invalid timeout");
    }
}

}  // namespace
