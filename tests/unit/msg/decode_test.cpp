/*
 * Feeds request bodies to the decoders and checks both the fields they give and the input they
 * refuse. Exchange builds a request in memory and its ctx goes to DecodeJson or
 * DecodeByContentType, while ParseUrlEncoded and ParseMultipart take the text directly. A parsed
 * form holds a list of values per name, which ReadField reads into typed variables.
 */
#include "msg/decode.hpp"

#include <gtest/gtest.h>

#include "model/records.hpp"
#include "support/memory_http.hpp"

namespace pellix::msg {
namespace {

using Values = std::map<std::string, std::vector<std::string>, std::less<>>;

// A POST (unless told otherwise) with the given Content-Type, body and query.
struct Exchange : support::MemoryExchange {
    Exchange(const std::string& contentType, std::string bodyText, const std::string& query = "",
             std::string method = "POST")
        : MemoryExchange(std::move(method), query.empty() ? "/x" : "/x?" + query, std::move(bodyText)) {
        if (!contentType.empty()) request.headers.Set("Content-Type", contentType);
    }
};

TEST(DecodeJson, ObjectBodiesOnly) {
    Exchange ok("application/json", R"({"username":"ann","role":3})");
    auto j = DecodeJson(ok.ctx);
    ASSERT_TRUE(j) << j.error().text;
    EXPECT_EQ((*j)["username"], "ann");

    // Valid JSON is not enough: an array and null parse, yet are refused like the empty, cut-off
    // and unparsable bodies, because the top level must be an object.
    for (const char* body : {"", "[1]", "null", "{\"a\":", "not json"}) {
        Exchange ex("application/json", body);
        auto r = DecodeJson(ex.ctx);
        ASSERT_FALSE(r) << body;
        EXPECT_FALSE(r.error().text.empty());
    }
}

TEST(DecodeJson, RefusesOversizedBodiesWithoutReadingThemWhole) {
    // The wrapper adds six bytes before the text and two after, so this is well-formed JSON eight
    // bytes over kMaxBodyBytes, and only its size can get it refused.
    std::string big = "{\"a\":\"" + std::string(kMaxBodyBytes, 'x') + "\"}";
    Exchange ex("application/json", big);
    auto r = DecodeJson(ex.ctx);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("too large"), std::string::npos) << r.error().text;
    EXPECT_LE(ex.body.Consumed(), kMaxBodyBytes + 65536);
}

TEST(DecodeJson, IntoRecordsAppliesTheirRules) {
    // The key ID in capitals fills the field, while the salt sent in the body does not reach
    // u.Salt.
    Exchange ok("application/json", R"({"ID":5,"username":"x","salt":"ignored"})");
    model::User u;
    ASSERT_TRUE(DecodeJson(ok.ctx, u));
    EXPECT_EQ(u.ID, 5u);
    EXPECT_EQ(u.Salt, "");

    Exchange noName("application/json", R"({"id":5})");
    model::User v;
    auto r = DecodeJson(noName.ctx, v);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("Username"), std::string::npos);
}

TEST(DecodeForm, UrlEncoded) {
    // Splitting comes before unescaping, so %3D and %26 end up inside a value as =& instead of
    // dividing it, and %2b gives a plus where a bare + gives a space. The empty piece in k&&v=
    // adds no field, a name without = gets an empty value, and a repeated name keeps its values in
    // order.
    struct Case {
        const char* text;
        Values want;
    } cases[] = {
        {"a=1&b=x+y&a=2", {{"a", {"1", "2"}}, {"b", {"x y"}}}},
        {"%41%2b=%3D%26", {{"A+", {"=&"}}}},
        {"k&&v=", {{"k", {""}}, {"v", {""}}}},
        {"pagenum=1&pagesize=10&query=", {{"pagenum", {"1"}}, {"pagesize", {"10"}}, {"query", {""}}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto f = ParseUrlEncoded(c.text);
        ASSERT_TRUE(f) << c.text << ": " << f.error().text;
        EXPECT_EQ(f->values, c.want) << c.text;
    }
    // An escape needs two hex digits, so a wrong or cut-off one is refused, and so is a bare
    // semicolon.
    for (const char* bad : {"a=%zz", "a=%4", "a=1;b=2", "%"}) {
        EXPECT_FALSE(ParseUrlEncoded(bad)) << bad;
    }
}

const char kMultipart[] =
    "preamble is ignored\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"query\"\r\n"
    "\r\n"
    "adm\r\n"
    "--XyZ\r\n"
    "content-disposition: form-data; name=\"note\"\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "line one\r\n--XyZnot a boundary\r\nend\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
    "\r\n"
    "file body\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"we\\\"ird\"\r\n"
    "\r\n"
    "\r\n"
    "--XyZ--\r\n"
    "epilogue";

TEST(DecodeForm, Multipart) {
    auto f = ParseMultipart(kMultipart, "XyZ");
    ASSERT_TRUE(f) << f.error().text;
    // The whole map is compared, so the part with a filename must leave no upload entry. The line
    // break before a boundary is not content, hence plain adm, while the breaks inside note stay.
    EXPECT_EQ(f->values, (Values{{"query", {"adm"}},
                                 {"note", {"line one\r\n--XyZnot a boundary\r\nend"}},
                                 {"we\"ird", {""}}}));

    auto lf = ParseMultipart("--b\nContent-Disposition: form-data; name=a\n\n1\n--b--\n", "b");
    ASSERT_TRUE(lf) << lf.error().text;
    EXPECT_EQ(lf->values, (Values{{"a", {"1"}}}));

    // In order: no closing boundary, no boundary, a header line without a colon, an end inside the
    // headers, and text straight after the boundary.
    const char* bad[] = {
        "--b\r\nContent-Disposition: form-data; name=a\r\n\r\nno closing boundary",
        "no boundary at all",
        "--b\r\nnot a header line\r\n\r\nx\r\n--b--",
        "--b\r\nContent-Disposition: form-data; name=a",
        "--bjunk\r\n",
    };
    for (const char* body : bad) EXPECT_FALSE(ParseMultipart(body, "b")) << body;
}

TEST(DecodeByContentType, ChoosesJsonOrFormFields) {
    {
        Exchange ex("Application/JSON; charset=utf-8", R"({"query":"a"})", "query=ignored");
        auto b = DecodeByContentType(ex.ctx);
        ASSERT_TRUE(b) << b.error().text;
        ASSERT_TRUE(b->isJson);
        EXPECT_EQ(b->json["query"], "a");
    }
    {
        // Body fields come before the query string's.
        Exchange ex("application/x-www-form-urlencoded", "query=body&pagenum=2", "query=url&x=1");
        auto b = DecodeByContentType(ex.ctx);
        ASSERT_TRUE(b) << b.error().text;
        ASSERT_FALSE(b->isJson);
        EXPECT_EQ(b->form.values, (Values{{"pagenum", {"2"}}, {"query", {"body", "url"}}, {"x", {"1"}}}));
    }
    {
        // The quotes around the boundary are not part of it. Both the body and the URL send query,
        // and Get gives the body's value.
        Exchange ex("multipart/form-data; boundary=\"XyZ\"", kMultipart, "query=url");
        auto b = DecodeByContentType(ex.ctx);
        ASSERT_TRUE(b) << b.error().text;
        EXPECT_EQ(*b->form.Get("query"), "adm");
        EXPECT_EQ(b->form.values.count("upload"), 0u);
    }
    {
        // Any other body is not read as fields; the query string still is.
        Exchange ex("text/plain", "query=body", "query=url");
        auto b = DecodeByContentType(ex.ctx);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->form.values, (Values{{"query", {"url"}}}));
    }
    {
        // On a GET the JSON content type does not decide: the fields come from the query string.
        Exchange ex("application/json", "{}", "pagenum=3", "GET");
        auto b = DecodeByContentType(ex.ctx);
        ASSERT_TRUE(b);
        EXPECT_FALSE(b->isJson);
        EXPECT_EQ(*b->form.Get("pagenum"), "3");
    }
    for (auto [ct, body] : {std::pair{"multipart/form-data", "--b--"}, std::pair{"application/json", "[]"},
                            std::pair{"application/x-www-form-urlencoded", "a=%"}}) {
        Exchange ex(ct, body);
        EXPECT_FALSE(DecodeByContentType(ex.ctx)) << ct;
    }
}

TEST(DecodeForm, TypedFieldReads) {
    auto form = ParseUrlEncoded(
        "empty=&n=12&plus=%2B3&neg=-4&word=x&huge=99999999999999999999&plusneg=%2B-1&t=true&T=T&one=1&f=False");
    ASSERT_TRUE(form);

    // v starts at 77, so a want of 77 means the read left it alone, whether the field was absent,
    // which succeeds, or refused. An empty field reads as 0. %2B3 unescapes to +3 and gives 3, but
    // %2B-1 becomes +-1 and is refused, as is huge, whose 20 digits exceed 64 bits.
    struct IntCase {
        const char* name;
        bool ok;
        std::int64_t want;
    } ints[] = {{"absent", true, 77}, {"empty", true, 0}, {"n", true, 12},    {"plus", true, 3},
                {"neg", true, -4},    {"word", false, 77}, {"huge", false, 77}, {"plusneg", false, 77}};
    for (const auto& c : ints) {
        std::int64_t v = 77;
        auto r = ReadField(*form, c.name, v);
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        EXPECT_EQ(v, c.want) << c.name;
        if (!r) {
            EXPECT_NE(r.error().text.find(c.name), std::string::npos) << r.error().text;
        }
    }

    std::uint64_t u = 5;
    EXPECT_FALSE(ReadField(*form, "neg", u));
    EXPECT_TRUE(ReadField(*form, "n", u));
    EXPECT_EQ(u, 12u);

    struct BoolCase {
        const char* name;
        bool ok;
        bool want;
    } bools[] = {{"t", true, true}, {"T", true, true},   {"one", true, true},   {"f", true, false},
                 {"empty", true, false}, {"absent", true, true}, {"word", false, true}, {"n", false, true}};
    for (const auto& c : bools) {
        // Starting from true shows that a false result was written by the read. Absent and refused
        // fields keep true, and 12 is refused although 1 is accepted.
        bool v = true;
        EXPECT_EQ(ReadField(*form, c.name, v).has_value(), c.ok) << c.name;
        EXPECT_EQ(v, c.want) << c.name;
    }

    std::string s = "keep";
    EXPECT_TRUE(ReadField(*form, "absent", s));
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(ReadField(*form, "word", s));
    EXPECT_EQ(s, "x");
}

}  // namespace
}  // namespace pellix::msg
