/*
 * Checks how settings are read from and written to JSON through a table of fields, and how an
 * engine's shared state behaves under several threads. The table returned by a type's Fields()
 * ties JSON keys to members, and Settings uses it for filling, writing and declaring. The engine
 * tests build on Base, which holds a storage record and such settings. Readers take a snapshot
 * through a pointer while other threads replace the value.
 */
#include "storage/extra.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "storage/storage.hpp"

namespace pellix::storage {
namespace {

struct Sample {
    std::string Name = "start";
    bool On = false;
    std::int64_t Count = 7;
    std::string Hidden = "kept";  // declared without a key

    // Only declared here, because the table it returns holds pointers to the members above and is
    // defined after the struct.
    static std::span<const Field<Sample>> Fields();
};

// The order of the rows is the order of the keys in Json() and of the entries in Declarations(). A
// row without a key is neither filled nor written, but is still declared.
constexpr std::array<Field<Sample>, 4> kSampleFields{{
    {{.key = "name", .required = true}, &Sample::Name},
    {{.key = "on"}, &Sample::On},
    {{.key = "count"}, &Sample::Count},
    {{}, &Sample::Hidden},
}};
std::span<const Field<Sample>> Sample::Fields() { return kSampleFields; }

TEST(ExtraSettings, FillSetsDeclaredKeysAndKeepsAbsentOnes) {
    Settings<Sample> s;
    // Unknown keys are skipped without an error, and "Hidden" counts as unknown, since a member's
    // name is not a key.
    ASSERT_TRUE(s.FillJson(R"({"count": 3, "unknown": [1, 2], "Hidden": "x"})"));
    EXPECT_EQ(s.Get()->Name, "start");
    EXPECT_EQ(s.Get()->Count, 3);
    EXPECT_EQ(s.Get()->Hidden, "kept");

    // A null value counts as absent. The count stays at 3 from the fill before and does not return
    // to its default of 7, so a fill builds on the current values.
    ASSERT_TRUE(s.FillJson(R"({"name": "n", "on": true, "count": null})"));
    EXPECT_EQ(s.Get()->Name, "n");
    EXPECT_TRUE(s.Get()->On);
    EXPECT_EQ(s.Get()->Count, 3);
}

// A fill is all or nothing: in the rows where a good name precedes a bad value, the name must
// still read "start" afterwards. A null in place of the whole object is an error, unlike a null
// under one key.
TEST(ExtraSettings, BadTextFailsAndChangesNothing) {
    const char* bad[] = {"", "not json", "[]", R"("text")", "42", "null",
                         R"({"name": "changed", "on": "yes"})",      // wrong type after a good key
                         R"({"name": "changed", "count": 1.5})",     // a fraction into an integer
                         R"({"name": 5})"};
    for (const char* text : bad) {
        Settings<Sample> s;
        auto r = s.FillJson(text);
        EXPECT_FALSE(r) << text;
        if (!r) {
            EXPECT_FALSE(r.error().text.empty()) << text;
        }
        EXPECT_EQ(s.Get()->Name, "start") << text;
        EXPECT_FALSE(s.Get()->On) << text;
        EXPECT_EQ(s.Get()->Count, 7) << text;
    }
}

TEST(ExtraSettings, JsonHoldsEveryKeyedFieldInDeclarationOrder) {
    Settings<Sample> s;
    EXPECT_EQ(s.Json(), R"({"name":"start","on":false,"count":7})");
    // The input has count before name, but the output follows the table.
    ASSERT_TRUE(s.FillJson(R"({"count": -2, "name": "a\"b"})"));
    EXPECT_EQ(s.Json(), R"({"name":"a\"b","on":false,"count":-2})");
}

TEST(ExtraSettings, DeclarationsListEveryFieldIncludingKeyless) {
    Settings<Sample> s;
    const std::vector<FieldDecl> d = s.Declarations();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].key, "name");
    EXPECT_TRUE(d[0].required);
    EXPECT_TRUE(d[3].key.empty());
}

TEST(ExtraSettings, EmptySettingsWriteAnEmptyObject) {
    Settings<NoExtra> s;
    EXPECT_TRUE(s.FillJson(R"({"anything": 1})"));
    EXPECT_EQ(s.Json(), "{}");
}

// Readers of a record or settings being replaced see a whole old or a whole
// new value, never a mix.
struct Pair {
    // Writers give both members the same text, so any difference between them means a reader saw
    // two versions at once.
    std::string A;
    std::string B;
    static std::span<const Field<Pair>> Fields();
};
constexpr std::array<Field<Pair>, 2> kPairFields{{{{.key = "a"}, &Pair::A}, {{.key = "b"}, &Pair::B}}};
std::span<const Field<Pair>> Pair::Fields() { return kPairFields; }

class PairEngine final : public Base<Pair> {
public:
    PairEngine() : Base(Config{.Name = "pair"}) {}
    Result<void> Mount() override { return {}; }
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo&) override { return std::vector<msg::FileInfo>{}; }
    Result<msg::LinkInfo> Link(const msg::Finfo&) override { return msg::LinkInfo{}; }
    // Hands the tests the current settings as a shared pointer, which keeps that version alive
    // while a newer one takes its place.
    std::shared_ptr<const Pair> Now() const { return CurrentExtra(); }
};

TEST(EngineBase, ConcurrentReadersNeverSeeAMix) {
    PairEngine e;
    // The two texts differ in length and in letter, so a mix shows up in the size comparison or in
    // the first character.
    const std::string x(200, 'x'), y(300, 'y');
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                // Both fields are read through one snapshot. Calling GetData() once per field
                // could return two different records and count a mix that never existed.
                auto rec = e.GetData();
                if (rec->MountPath.size() != rec->Remark.size() ||
                    (!rec->MountPath.empty() && rec->MountPath[0] != rec->Remark[0]))
                    ++mixed;
                auto ex = e.Now();
                if (ex->A != ex->B) ++mixed;
            }
        });
    }
    for (int i = 0; i < 500; ++i) {
        const std::string& v = i % 2 ? x : y;
        model::Storage r;
        r.MountPath = v;
        r.Remark = v;
        e.SetData(r);
        // Plain joining yields valid JSON only because the texts consist of x or y and need no
        // escaping.
        ASSERT_TRUE(e.GetExtra().FillJson(R"({"a":")" + v + R"(","b":")" + v + R"("})"));
        e.SetStatus("s" + std::to_string(i));
    }
    // The readers loop until this is set, so joining them first would never return.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(mixed, 0);
}

// The result is empty when the token already has that value. Otherwise it is the whole updated
// record, with the ID of 4 still in it.
TEST(EngineBase, ExchangeTokenReportsOnlyChanges) {
    PairEngine e;
    model::Storage r;
    r.ID = 4;
    r.Token = "old";
    e.SetData(r);
    EXPECT_FALSE(e.ExchangeToken("old"));
    auto changed = e.ExchangeToken("new");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->Token, "new");
    EXPECT_EQ(changed->ID, 4u);
    EXPECT_EQ(e.GetData()->Token, "new");
    EXPECT_FALSE(e.ExchangeToken("new"));
}

// Both threads change one field of the same record. If a status change copied the record at t998
// and stored it after t999 was set, the older token would come back; the final values show that
// neither thread undoes the other.
TEST(EngineBase, ConcurrentTokenAndStatusChangesAreNotLost) {
    PairEngine e;
    std::thread tokens([&] {
        for (int i = 0; i < 1000; ++i) e.ExchangeToken("t" + std::to_string(i));
    });
    std::thread statuses([&] {
        for (int i = 0; i < 1000; ++i) e.SetStatus("s" + std::to_string(i));
    });
    tokens.join();
    statuses.join();
    EXPECT_EQ(e.GetData()->Token, "t999");
    EXPECT_EQ(e.GetData()->Status, "s999");
}

}  // namespace
}  // namespace pellix::storage
