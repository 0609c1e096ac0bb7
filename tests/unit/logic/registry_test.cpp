/*
 * Checks the registry of engine factories and the forms derived from each engine's table of
 * fields. An engine has to be registered before GetEngine finds its name; what comes back is a
 * factory, and calling it makes the engine whose GetExtra supplies both the JSON and the form. The
 * registry is process-wide and keeps its entries between tests, so the tests look for names and
 * never count all engines. RegisterEngines may run again in each test, because a later
 * registration replaces the earlier one.
 */
#include "logic/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "logic/init.hpp"

namespace pellix::logic {
namespace {

TEST(Registry, FormsOfTheFiveEngines) {
    RegisterEngines();
    const util::Json forms = EngineFormsJson();
    // Builds one expected form field. The tip is fixed at true, as the built-in fields all have
    // it.
    auto item = [](const char* name, const char* etype, const char* dvalue, const char* options, bool required) {
        return util::Json{{"name", name},         {"etype", etype},       {"dvalue", dvalue},
                          {"options", options},   {"required", required}, {"tip", true}};
    };
    const std::pair<const char*, util::Json> want[] = {
        {"native", util::Json::array({item("root_path", "input", "", "", true)})},
        {"alipan", util::Json::array({item("space_type", "select", "", "resource,backup", true),
                                      item("root_id", "input", "root", "", true),
                                      item("refresh_token", "textarea", "", "", true),
                                      item("client_id", "input", "", "", false),
                                      item("client_secret", "input", "", "", false)})},
        {"pellix", util::Json::array({item("url", "input", "", "", true), item("root_path", "input", "", "", true),
                                      item("folder_pwd", "input", "", "", false),
                                      item("username", "input", "", "", true),
                                      item("password", "input", "", "", true)})},
        {"115disk", util::Json::array()},
        {"baidunetdisk", util::Json::array()},
    };
    // The arrays are compared in order, so moving a field in an engine's table changes the result.
    // An engine without fields still needs its entry, with an empty extra list.
    for (const auto& [engine, extra] : want) {
        ASSERT_TRUE(forms.contains(engine)) << engine;
        EXPECT_EQ(util::DumpJson(forms[engine]), util::DumpJson(util::Json{{"extra", extra}})) << engine;
    }
}

TEST(Registry, EnginesAndTheirConfiguration) {
    RegisterEngines();
    std::vector<std::string> names = GetAllEngineName();
    for (const char* n : {"115disk", "alipan", "baidunetdisk", "native", "pellix"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    }

    struct Case {
        const char* name;
        bool direct, allowCache, getter;
        const char* emptyExtra;
    };
    // The last column is the JSON of a fresh instance. Form defaults are not applied to it:
    // root_id of alipan is offered as root in the form but is empty here.
    const Case cases[] = {
        {"native", true, false, true, R"({"root_path":""})"},
        {"alipan", false, true, false,
         R"({"space_type":"","root_id":"","refresh_token":"","client_id":"","client_secret":""})"},
        {"pellix", false, true, true, R"({"url":"","root_path":"","folder_pwd":"","username":"","password":""})"},
        {"115disk", false, true, false, "{}"},
        {"baidunetdisk", false, true, false, "{}"},
    };
    for (const Case& c : cases) {
        auto factory = GetEngine(c.name);
        ASSERT_TRUE(factory) << c.name;
        auto a = (*factory)();
        auto b = (*factory)();
        // Compares the pointers, so two mounts of one engine can't share state through a common
        // instance.
        EXPECT_NE(a, b) << "a factory makes a new instance each time";
        EXPECT_EQ(a->GetConfig().Name, c.name);
        EXPECT_EQ(a->IsDirect(), c.direct) << c.name;
        EXPECT_EQ(a->AllowCache(), c.allowCache) << c.name;
        EXPECT_EQ(a->AsGetter() != nullptr, c.getter) << c.name;
        EXPECT_EQ(a->GetExtra().Json(), c.emptyExtra) << c.name;
    }

    auto missing = GetEngine("ftp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "no storage named: ftp");
}

TEST(Registry, PlaceholderEnginesHoldNothing) {
    RegisterEngines();
    for (const char* name : {"115disk", "baidunetdisk"}) {
        auto engine = GetEngine(name);
        ASSERT_TRUE(engine) << name;
        auto s = (*engine)();
        // These engines report success with nothing in it, not an error, so a caller must cope
        // with an empty list and an empty Url.
        EXPECT_TRUE(s->Mount()) << name;
        msg::FileInfo dir;
        dir.Path = "/x/y";
        auto list = s->List(dir);
        ASSERT_TRUE(list) << name;
        EXPECT_TRUE(list->empty());
        auto link = s->Link(dir);
        ASSERT_TRUE(link) << name;
        EXPECT_TRUE(link->Url.empty());
    }
}

// Settings with two irregular fields: A has a key but an empty input kind, and B has an input kind
// but no key.
struct Odd {
    std::string A, B;
    static std::span<const storage::Field<Odd>> Fields() {
        // The returned span only points at the array, so the array needs static storage to outlive
        // the call.
        static constexpr std::array<storage::Field<Odd>, 2> f{{
            {{.key = "a", .etype = "", .dvalue = "d", .options = "x,y", .required = false, .tip = false}, &Odd::A},
            {{.key = "", .etype = "select"}, &Odd::B},
        }};
        return f;
    }
};
class OddEngine final : public storage::Base<Odd> {
public:
    // The caller picks the name, so tests can register this class under a name that no built-in
    // engine has.
    explicit OddEngine(std::string name) : Base(storage::Config{.Name = std::move(name)}) {}
    Result<void> Mount() override { return {}; }
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo&) override { return std::vector<msg::FileInfo>{}; }
    Result<msg::LinkInfo> Link(const msg::Finfo&) override { return msg::LinkInfo{}; }
};

TEST(Registry, FormSkipsKeylessFieldsAndDefaultsTheInputKind) {
    OddEngine e("odd");
    auto items = getEngineFormExtra(e.GetExtra());
    // B is left out for its missing key, and A stays with its empty kind turned into input.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Name, "a");
    EXPECT_EQ(items[0].Etype, "input");
    EXPECT_EQ(items[0].Dvalue, "d");
    EXPECT_EQ(items[0].Options, "x,y");
    EXPECT_FALSE(items[0].Required);
}

TEST(Registry, ALaterRegistrationReplacesTheEarlier) {
    RegisterEngine([] { return std::make_shared<OddEngine>("registry-test"); });
    // Static, because the factory stays in the registry after this test has ended and would
    // otherwise count into a dead variable. It also lets the lambda do without a capture.
    static std::atomic<int> made{0};
    RegisterEngine([] {
        ++made;
        return std::make_shared<OddEngine>("registry-test");
    });
    EXPECT_EQ(made, 1);  // the throw-away instance of registration
    ASSERT_TRUE(GetEngine("registry-test"));
    (*GetEngine("registry-test"))();
    // Only the second factory counts, so the step from 1 to 2 shows that it is the one the
    // registry now holds.
    EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace pellix::logic
