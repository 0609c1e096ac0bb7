/*
 * Holds the streaming JSON writer to the output of DumpJson, byte for byte. Strings are compared
 * by brute force over short inputs and by random sampling over longer ones. Structure is compared
 * by building one document twice, once through chained writer calls and once as a Json value.
 * Expected text is not spelled out here, so a change in DumpJson changes what the writer must
 * produce.
 */
#include "util/json_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "util/json.hpp"

namespace pellix::util {
namespace {

std::string written(std::string_view s) { return JsonWriter().String(s).Take(); }

// The writer must never drift from DumpJson, whatever bytes a file name
// holds: every string of up to two bytes, every string of up to four bytes
// over the bytes where UTF-8 rules change, and random longer ones.
TEST(JsonWriter, StringsAreWrittenExactlyAsDumpJsonDoes) {
    // A failed ASSERT leaves the lambda, not the test, so later strings are still compared.
    // PrintToString makes unprintable bytes readable in the message.
    const auto expectSame = [](const std::string& s) {
        ASSERT_EQ(written(s), DumpJson(Json(s))) << testing::PrintToString(s);
    };
    for (int a = 0; a < 256; ++a) {
        expectSame(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) expectSame({static_cast<char>(a), static_cast<char>(b)});
    }

    // Besides control, quote and backslash bytes, these are the borders of the UTF-8 lead and
    // continuation ranges. After E0, ED, F0 and F4 the second byte has a narrower range, which is
    // why 8F, 90, 9F and A0 are listed.
    const unsigned char edges[] = {0x00, 0x08, 0x1F, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xF0, 0xF4, 0xF5, 0xFF};
    std::string s(4, '\0');
    for (unsigned char a : edges) {
        for (unsigned char b : edges) {
            for (unsigned char c : edges) {
                // The inner loop leaves four bytes behind, so the length goes back to three before
                // the shorter string is checked.
                s.resize(3);
                s[0] = static_cast<char>(a), s[1] = static_cast<char>(b), s[2] = static_cast<char>(c);
                expectSame(s);
                s.resize(4);
                for (unsigned char d : edges) {
                    s[3] = static_cast<char>(d);
                    expectSame(s);
                }
            }
        }
    }

    // A fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string r(rng() % 40, '\0');
        // Mostly valid text with a few stray bytes, so runs of each kind meet.
        for (char& ch : r) {
            const unsigned pick = rng() % 10;
            // Six picks in ten fall in 0x20 to 0x7F; the rest may be any byte.
            ch = static_cast<char>(pick < 6 ? 0x20 + rng() % 0x60 : rng() % 256);
        }
        // Appends a valid three-byte and a valid four-byte character, which may follow a sequence
        // the random part left unfinished.
        if (i % 3 == 0) r += "\xE4\xB8\xAD\xF0\x9F\x98\x80";
        expectSame(r);
    }
}

TEST(JsonWriter, StructureAndScalarsMatchDumpJson) {
    JsonWriter w;
    // The caller gives no commas or colons; the writer has to place them, also after empty
    // containers and nested ones.
    w.BeginObject()
        .Key("a").Int(0)
        .Key("neg").Int(std::numeric_limits<std::int64_t>::min())
        .Key("max").Int(std::numeric_limits<std::int64_t>::max())
        .Key("t").Bool(true)
        .Key("f").Bool(false)
        .Key("n").Null()
        .Key("empty_object").BeginObject().EndObject()
        .Key("empty_list").BeginArray().EndArray()
        .Key("list").BeginArray()
            .String("x")
            .BeginObject().Key("k\"").String("v").EndObject()
            .BeginArray().EndArray()
            .Int(-1)
        .EndArray()
        .Key("raw").Raw(R"({"r":[1,2]})")
        .Key("when").Time(util::Time{.unixSeconds = 1712487909, .nanos = 500'000'000, .offsetSeconds = 7200})
        .EndObject();

    // Members are added in the writer's order, because the dump keeps insertion order and the
    // texts are compared whole.
    Json j = Json::object();
    j["a"] = 0;
    // The smallest int64 has no positive counterpart, so printing it by negating first would
    // overflow.
    j["neg"] = std::numeric_limits<std::int64_t>::min();
    j["max"] = std::numeric_limits<std::int64_t>::max();
    j["t"] = true;
    j["f"] = false;
    j["n"] = nullptr;
    j["empty_object"] = Json::object();
    j["empty_list"] = Json::array();
    j["list"] = Json::array({"x", Json{{"k\"", "v"}}, Json::array(), -1});
    j["raw"] = Json{{"r", {1, 2}}};
    j["when"] = "2024-04-07T13:05:09.5+02:00";
    EXPECT_EQ(w.Text(), DumpJson(j));
}

}  // namespace
}  // namespace pellix::util
