/*
 * Checks the request side of the HTTP layer without a connection: escaping and query lookup, body
 * limits, head dumps, the header list, and the Context helpers that shape an answer. The string
 * helpers run over tables, and requests are mostly filled in by hand. Where a body or an answer is
 * needed, a MemoryExchange supplies a request and writer, and the Context acts on that pair. Each
 * Context answer gets a new exchange, because a writer records a single response.
 */
#include "http/request.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/context.hpp"
#include "support/memory_http.hpp"

namespace pellix {
namespace {

TEST(PercentDecode, Table) {
    struct Case {
        std::string in;
        // A plus means a space in form-style queries but is an ordinary character in a path, so
        // the caller has to choose.
        bool plusAsSpace;
        std::string want;
    } cases[] = {
        {"/a%20b", false, "/a b"},
        {"%E4%BD%A0%e5%a5%bd", false, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"a+b", false, "a+b"},
        {"a+b", true, "a b"},
        {"%2F%2f", false, "//"},
        {"100%", false, "100%"},  // malformed escapes stay as they are
        {"%zz%4", false, "%zz%4"},
        {"%00x", false, std::string("\0x", 2)},
        {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(http::PercentDecode(c.in, c.plusAsSpace), c.want) << c.in;
}

TEST(EscapePath, RoundTripsThroughDecode) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"/a b/c", "/a%20b/c"},
        {"/x?y#z", "/x%3Fy%23z"},
        {"/100%", "/100%25"},
        {"/keep-._~$&+,:;=@", "/keep-._~$&+,:;=@"},
        {"/\xE4\xBD\xA0", "/%E4%BD%A0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::EscapePath(c.in), c.want);
        // EscapePath leaves '+' as it is, so the round trip holds only while the default decoding
        // does not turn it into a space. Escaping '%' itself is equally needed: "/100%" becomes
        // "/100%25" and decodes back to the same text.
        EXPECT_EQ(http::PercentDecode(http::EscapePath(c.in)), c.in);
    }
}

TEST(RequestQuery, FirstValueDecoded) {
    http::Request r;
    // Names are decoded before they are compared, so a+b is found as "a b". The pair also has a
    // repeated name, a name without '=', an empty piece between two ampersands and a malformed
    // escape, none of which may upset the others.
    r.rawQuery = "sig=abc%3D&empty=&flag&a+b=x+y&sig=second&&pct=%zz";
    EXPECT_EQ(r.Query("sig"), "abc=");
    EXPECT_EQ(r.Query("a b"), "x y");
    EXPECT_EQ(r.Query("pct"), "%zz");
    EXPECT_EQ(r.Query("missing"), "");
    // Query returns an empty string both for an empty value and for a missing name, so HasQuery is
    // what tells them apart.
    EXPECT_TRUE(r.HasQuery("empty"));
    EXPECT_TRUE(r.HasQuery("flag"));
    EXPECT_FALSE(r.HasQuery("missing"));
}

TEST(RequestBody, ReadBodyHonoursTheLimit) {
    // The limit is inclusive: exactly 40000 bytes are returned in full, and one more yields an
    // error instead of a shortened body.
    support::MemoryExchange ex("POST", "/", std::string(40000, 'x'));
    auto all = ex.request.ReadBody(40000);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 40000u);

    support::MemoryExchange big("POST", "/", std::string(40001, 'x'));
    auto over = big.request.ReadBody(40000);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().text, "http: request body too large");
}

TEST(RequestDumpHead, HidesAuthorizationUnlessAsked) {
    http::Request r;
    r.method = "POST";
    r.target = "/file/list?x=1";
    r.headers.Add("Host", "example.com");
    // Lower case on purpose: the field must be recognised whatever its case, while the dump keeps
    // the name as it was received.
    r.headers.Add("authorization", "secret-token");
    r.headers.Add("X-Other", "v");
    EXPECT_EQ(r.DumpHead(false),
              "POST /file/list?x=1 HTTP/1.1\r\nHost: example.com\r\nauthorization: *\r\nX-Other: v\r\n\r\n");
    EXPECT_NE(r.DumpHead(true).find("authorization: secret-token\r\n"), std::string::npos);
}

TEST(Headers, CaseInsensitiveSetAddRemove) {
    http::Headers h;
    h.Add("Set-Cookie", "a=1");
    h.Add("X-A", "1");
    h.Add("set-cookie", "b=2");
    EXPECT_EQ(h.GetOr("SET-COOKIE"), "a=1");
    // Set overwrites the first entry of that name and drops the later ones, so the two cookies
    // become one and X-A remains, two fields in all.
    h.Set("Set-Cookie", "c=3");
    ASSERT_EQ(h.Fields().size(), 2u);
    const http::Headers::Field first = *h.Fields().begin();  // keeps its place
    EXPECT_EQ(first.first, "Set-Cookie");
    EXPECT_EQ(first.second, "c=3");
    h.Remove("x-a");
    EXPECT_FALSE(h.Has("X-A"));
    EXPECT_EQ(h.GetOr("missing", "fb"), "fb");
}

// A connection clears and refills one list per request: what was there
// before must not leak into the next request's fields.
TEST(Headers, ClearedListStartsOverWithItsRoom) {
    http::Headers h;
    for (int round = 0; round < 3; ++round) {
        h.Clear();
        EXPECT_TRUE(h.Fields().empty());
        EXPECT_FALSE(h.Has("X-Round"));
        // Each round uses another letter, so text left over from an earlier round would show. The
        // last round leaves 'c', which the checks after the loop rely on.
        const std::string value(200, static_cast<char>('a' + round));  // past any small-string room
        h.Add("X-Round", value);
        h.Set("Content-Length", "12");
        h.Set("Content-Length", "34567");  // overwritten values stay until Clear
        h.Add("X-Round", "second");
        std::vector<std::pair<std::string, std::string>> seen;
        for (const auto& [name, v] : h.Fields()) seen.emplace_back(name, v);
        // Add appends even when the name exists, so X-Round counts twice, while the second Set of
        // Content-Length reuses its entry.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0], std::make_pair(std::string("X-Round"), value));
        EXPECT_EQ(seen[1], std::make_pair(std::string("Content-Length"), std::string("34567")));
        EXPECT_EQ(seen[2], std::make_pair(std::string("X-Round"), std::string("second")));
    }
    // A value taken from the list itself survives the buffer growing.
    for (int i = 0; i < 40; ++i) h.Add("X-Copy", h.GetOr("X-Round"));
    // The argument may point into the list's own storage, so the value must be copied correctly
    // even if adding the field moves that storage. The 40 additions before this, 200 bytes each,
    // make such a move likely.
    h.Set("X-Last", h.GetOr("X-Round"));
    EXPECT_EQ(h.GetOr("X-Copy"), std::string(200, 'c'));
    EXPECT_EQ(h.GetOr("X-Last"), std::string(200, 'c'));
}

TEST(Context, HelpersShapeTheAnswer) {
    support::MemoryExchange ex;
    http::Context c(ex.request, ex.writer);
    // Stored explicitly as std::string because GetAs looks a value up by its type as well as its
    // name; asking for int below yields null.
    c.Set("identity", std::string("admin"));
    ASSERT_NE(c.GetAs<std::string>("identity"), nullptr);
    EXPECT_EQ(*c.GetAs<std::string>("identity"), "admin");
    EXPECT_EQ(c.GetAs<int>("identity"), nullptr);  // wrong type is absent, not a crash
    EXPECT_EQ(c.Get("missing"), nullptr);

    c.String(201, "text/plain", "hello");
    EXPECT_EQ(ex.writer.status, 201);
    EXPECT_EQ(ex.writer.Get("Content-Length"), "5");
    EXPECT_EQ(ex.writer.body, "hello");

    support::MemoryExchange empty;
    http::Context a(empty.request, empty.writer);
    // An abort without a body still declares a length of 0, so the client knows the answer is
    // complete.
    a.AbortWithStatus(500);
    EXPECT_TRUE(a.IsAborted());
    EXPECT_EQ(empty.writer.Get("Content-Length"), "0");

    support::MemoryExchange none;
    http::Context n(none.request, none.writer);
    n.AbortWithStatus(204);  // a 204 never carries a length
    EXPECT_FALSE(none.writer.sent.Has("Content-Length"));
}

}  // namespace
}  // namespace pellix
