/*
 * Exercises the JSON helpers in the order data passes through them: text is parsed, members are
 * found by name and read into typed variables, and values are dumped back to text. Reading goes by
 * a contract that the tests pin from several sides: an absent or null member succeeds and leaves
 * the variable alone, while a wrong type fails with a message that names the member. The local
 * Parse helper supplies the documents for the member tests.
 */
#include "util/json.hpp"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace pellix::util {
namespace {

// A parse failure is recorded with the text and the error, but the caller goes on with a default
// Json, so one bad literal does not end the test.
Json Parse(std::string_view text) {
    auto j = ParseJson(text);
    EXPECT_TRUE(j) << text << ": " << (j ? "" : j.error().text);
    return j ? *j : Json();
}

TEST(JsonParse, ErrorsAreClearText) {
    // The inputs cover empty and cut-off text, a missing value, a trailing comma, a broken
    // literal, text after the document and a number beyond the range of a double.
    for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x", "1e400"}) {
        auto j = ParseJson(bad);
        ASSERT_FALSE(j) << bad;
        EXPECT_FALSE(j.error().text.empty());
        // The library's exception tag is not part of what a client reads.
        EXPECT_NE(j.error().text.front(), '[') << j.error().text;
    }
}

TEST(JsonParse, RefusesExcessiveNestingButKeepsOrdinaryDepth) {
    // The brackets balance, so the depth of 100000 is the sole reason to refuse; the message has
    // to say so. A depth of 100 must still pass.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    auto j = ParseJson(deep);
    ASSERT_FALSE(j);
    EXPECT_NE(j.error().text.find("nesting"), std::string::npos);

    std::string ok = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(ParseJson(ok));
}

TEST(JsonDump, CompactOrderedAndSafeWithInvalidUtf8) {
    Json j = Json::object();
    j["z"] = 1;
    j["a"] = "x";
    // The literal is split before "end" because e is a hex digit and would be taken into the \xfe
    // escape. Each of the two invalid bytes becomes one U+FFFD, written as EF BF BD.
    j["name"] = std::string("bad\xff\xfe" "end");
    j["list"] = Json::array({1, nullptr});
    const std::string text = DumpJson(j);
    EXPECT_EQ(text, "{\"z\":1,\"a\":\"x\",\"name\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD" "end\",\"list\":[1,null]}");
    // The replaced bytes must leave text that the parser accepts again.
    EXPECT_TRUE(ParseJson(text));
}

TEST(JsonFindMember, ExactKeyWinsElseAsciiCaseInsensitive) {
    const Json j = Parse(R"({"ID":1,"id":2,"Name":"n","päth":"p"})");
    EXPECT_EQ(FindMember(j, "id")->get<int>(), 2);
    EXPECT_EQ(FindMember(j, "ID")->get<int>(), 1);
    EXPECT_EQ(FindMember(j, "Id")->get<int>(), 1);  // first case-insensitive match
    EXPECT_EQ(FindMember(j, "name")->get<std::string>(), "n");
    EXPECT_EQ(FindMember(j, "PÄTH"), nullptr);  // only ASCII letters fold
    EXPECT_EQ(FindMember(j, "missing"), nullptr);
    // Looking up a name in something other than an object gives a null pointer, not an error.
    EXPECT_EQ(FindMember(Parse("[1]"), "id"), nullptr);
}

TEST(JsonReadMember, AbsentAndNullLeaveValuesUntouched) {
    const Json j = Parse(R"({"n":null})");
    // "n" is present with the value null and "missing" is not there; both must behave the same for
    // every target type.
    for (std::string_view key : {"n", "missing"}) {
        std::string s = "keep";
        std::int64_t i = 7;
        std::uint64_t u = 8;
        bool b = true;
        Time t;
        t.unixSeconds = 5;
        std::vector<std::string> l{"x"};
        std::optional<std::string> o;
        // The chain stops at the first failing read, so the checks below also show which variables
        // were touched.
        EXPECT_TRUE(ReadMember(j, key, s) && ReadMember(j, key, i) && ReadMember(j, key, u) &&
                    ReadMember(j, key, b) && ReadMember(j, key, t) && ReadMember(j, key, l) &&
                    ReadMember(j, key, o))
            << key;
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(i, 7);
        EXPECT_EQ(u, 8u);
        EXPECT_TRUE(b);
        EXPECT_EQ(t.unixSeconds, 5);
        EXPECT_EQ(l, std::vector<std::string>{"x"});
        EXPECT_FALSE(o);
    }
}

TEST(JsonReadMember, ReadsValuesOfTheRightType) {
    // The member is "S" but is read as "s", so reading falls back on the case-insensitive match
    // too. "big" and "u" are the largest values of their types, and 3.0 counts as an integer
    // because it has no fraction.
    const Json j = Parse(R"({"S":"text","big":9223372036854775807,"neg":-5,"u":18446744073709551615,
        "whole":3.0,"b":false,"t":"2024-04-07T13:05:09.5+02:00","l":["a",null,"c"],"o":""})");
    std::string s;
    std::int64_t big = 0, neg = 0, whole = 0;
    std::uint64_t u = 0;
    bool b = true;
    Time t;
    // Starts filled to show that reading replaces the list instead of appending to it. The null
    // element arrives as an empty string, which keeps the positions of the others.
    std::vector<std::string> l{"old"};
    std::optional<std::string> o;
    ASSERT_TRUE(ReadMember(j, "s", s));
    ASSERT_TRUE(ReadMember(j, "big", big));
    ASSERT_TRUE(ReadMember(j, "neg", neg));
    ASSERT_TRUE(ReadMember(j, "whole", whole));
    ASSERT_TRUE(ReadMember(j, "u", u));
    ASSERT_TRUE(ReadMember(j, "b", b));
    ASSERT_TRUE(ReadMember(j, "t", t));
    ASSERT_TRUE(ReadMember(j, "l", l));
    ASSERT_TRUE(ReadMember(j, "o", o));
    EXPECT_EQ(s, "text");
    EXPECT_EQ(big, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(neg, -5);
    EXPECT_EQ(whole, 3);
    EXPECT_EQ(u, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(b);
    EXPECT_EQ(t.unixSeconds, 1712487909);
    EXPECT_EQ(t.nanos, 500'000'000);
    EXPECT_EQ(t.offsetSeconds, 7200);
    EXPECT_EQ(l, (std::vector<std::string>{"a", "", "c"}));
    // An empty string is still a value: the optional is set, unlike after an absent or null
    // member.
    EXPECT_EQ(o, "");
}

// Every mismatch fails with a text naming the member and the wanted type.
TEST(JsonReadMember, WrongTypesOverflowAndFractionsFail) {
    // "over" is one more than the largest int64, and "huge" exceeds both integer types.
    const Json j = Parse(R"({"num":1,"str":"1","obj":{},"arr":[1],"flt":1.5,"neg":-1,
        "over":9223372036854775808,"huge":1e30,"t":"yesterday","l":["a",2]})");
    // The type field is a piece of text the error must contain, not always a type name: a string
    // that is no time reports "parsing time" instead.
    struct Case {
        const char* key;
        const char* type;
        std::function<Result<void>(std::string_view)> read;
    };
    // All cases share these targets, so their values after the loop show whether any failed read
    // wrote to them.
    std::string s;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    bool b = false;
    Time t;
    std::vector<std::string> l;
    std::optional<std::string> o;
    const Case cases[] = {
        {"num", "string", [&](auto k) { return ReadMember(j, k, s); }},
        {"obj", "string", [&](auto k) { return ReadMember(j, k, o); }},
        {"str", "int64", [&](auto k) { return ReadMember(j, k, i); }},
        {"flt", "int64", [&](auto k) { return ReadMember(j, k, i); }},
        {"over", "int64", [&](auto k) { return ReadMember(j, k, i); }},
        {"huge", "int64", [&](auto k) { return ReadMember(j, k, i); }},
        {"neg", "uint64", [&](auto k) { return ReadMember(j, k, u); }},
        {"flt", "uint64", [&](auto k) { return ReadMember(j, k, u); }},
        {"huge", "uint64", [&](auto k) { return ReadMember(j, k, u); }},
        {"num", "bool", [&](auto k) { return ReadMember(j, k, b); }},
        {"str", "bool", [&](auto k) { return ReadMember(j, k, b); }},
        {"num", "time", [&](auto k) { return ReadMember(j, k, t); }},
        {"t", "parsing time", [&](auto k) { return ReadMember(j, k, t); }},
        {"arr", "string", [&](auto k) { return ReadMember(j, k, s); }},
        {"str", "list of strings", [&](auto k) { return ReadMember(j, k, l); }},
        {"l", "list of strings", [&](auto k) { return ReadMember(j, k, l); }},
    };
    for (const auto& c : cases) {
        auto r = c.read(c.key);
        ASSERT_FALSE(r) << c.key << " as " << c.type;
        EXPECT_NE(r.error().text.find(c.key), std::string::npos) << r.error().text;
        EXPECT_NE(r.error().text.find(c.type), std::string::npos) << r.error().text;
    }
    EXPECT_EQ(i, 0);
    EXPECT_EQ(u, 0u);
    // In "l" the first element is a valid string and the second is not; the "a" must not stay
    // behind in the target.
    EXPECT_TRUE(l.empty());
}

TEST(JsonExpectObject, NamesTheRecord) {
    EXPECT_TRUE(ExpectObject(Parse("{}"), "User"));
    // null is refused here, although a null member counts as absent when it is read.
    for (const char* text : {"[]", "null", "\"x\"", "3"}) {
        auto r = ExpectObject(Parse(text), "User");
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().text.find("User"), std::string::npos);
    }
}

TEST(JsonListToJson, NeverFilledIsNull) {
    // The callback turns one element into Json. An unset optional gives null and a set but empty
    // one gives [], so a reader can tell the two apart.
    auto each = [](int v) { return Json(v); };
    EXPECT_EQ(DumpJson(ListToJson(std::optional<std::vector<int>>{}, each)), "null");
    EXPECT_EQ(DumpJson(ListToJson(std::optional<std::vector<int>>{std::vector<int>{}}, each)), "[]");
    EXPECT_EQ(DumpJson(ListToJson(std::optional<std::vector<int>>{{1, 2}}, each)), "[1,2]");
}

}  // namespace
}  // namespace pellix::util
