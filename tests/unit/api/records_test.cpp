// The request rules of the endpoints' records and the administration menu.

#include <gtest/gtest.h>

#include "conf/menu.hpp"
#include "msg/admin.hpp"
#include "msg/file_req.hpp"

namespace pellix::msg {
namespace {

// Parses the text and then fills the record, stopping at the first error. Text that is not JSON, a
// wrong type and a broken rule all come back as a failed Result, so a test can treat them alike.
template <class Req>
Result<Req> decode(std::string_view body) {
    auto j = util::ParseJson(body);
    if (!j) return Fail(j.error());
    Req r;
    if (auto d = FromJson(*j, r); !d) return Fail(d.error());
    return r;
}

// The password may be empty but must be there, and null counts as missing. The path must be there
// and not be empty. A broken presence rule names the field as "Password", while a wrong type names
// the JSON key "password", so the case of failNames matters.
TEST(FileRequests, PasswordMustBePresentRpathMustNotBeEmpty) {
    struct Case {
        std::string body;
        bool ok;
        std::string failNames;  // part of the error text
    };
    const Case cases[] = {
        {R"({"rpath":"/","password":""})", true, ""},
        {R"({"RPath":"/a","Password":"pw"})", true, ""},
        {R"({"rpath":"/"})", false, "Password"},
        {R"({"rpath":"/","password":null})", false, "Password"},
        {R"({"rpath":"","password":""})", false, "Rpath"},
        {R"({"password":""})", false, "Rpath"},
        {R"({"rpath":"/","password":5})", false, "password"},
        {R"({"rpath":7,"password":""})", false, "rpath"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.body);
        auto list = decode<ListFileReq>(tc.body);
        auto get = decode<GetFileReq>(tc.body);
        // ASSERT stops the test on a mismatch, so error() below is only read from a Result that
        // holds an error.
        ASSERT_EQ(list.has_value(), tc.ok);
        ASSERT_EQ(get.has_value(), tc.ok);
        if (!tc.ok) {
            EXPECT_NE(list.error().text.find(tc.failNames), std::string::npos) << list.error().text;
        }
    }
    auto pw = decode<ListFileReq>(R"({"rpath":"/a","password":""})");
    ASSERT_TRUE(pw);
    // The empty password stays a present value and is not folded into a missing one.
    EXPECT_EQ(pw->Password, std::optional<std::string>(""));

    EXPECT_TRUE(decode<SubdirReq>(R"({"rpath":"/a"})"));
    EXPECT_FALSE(decode<SubdirReq>(R"({"rpath":""})"));
}

// Form fields arrive as text, so "5" and "true" must be converted. The first call fails only for
// want of a username.
TEST(AdminRequests, UserFromFormNeedsUsername) {
    Form f;
    f.Add("id", "5");
    f.Add("enable", "true");
    model::User u;
    EXPECT_FALSE(FromForm(f, u));

    f.Add("username", "x");
    // Starts again from a blank user, so nothing left by the refused call can satisfy the checks
    // below.
    u = {};
    ASSERT_TRUE(FromForm(f, u));
    EXPECT_EQ(u.ID, 5u);
    EXPECT_TRUE(u.Enable);

    Form bad;
    bad.Add("username", "x");
    // A negative id is refused, not wrapped round to a large unsigned number.
    bad.Add("id", "-1");
    EXPECT_FALSE(FromForm(bad, u));
}

// Nothing is converted between JSON types: the text "true" is no boolean, 1.5 is no whole number
// and a lone string is no list.
TEST(AdminRequests, SiteAndDisplayRecordsRefuseWrongTypes) {
    auto site = decode<UpdateSiteReq>(R"({"title":"T","global_sign":false,"sign_expiration":24})");
    ASSERT_TRUE(site);
    EXPECT_EQ(site->Title, "T");
    EXPECT_FALSE(site->GlobalSign);
    EXPECT_EQ(site->SignExpiration, 24);
    EXPECT_FALSE(decode<UpdateSiteReq>(R"({"global_sign":"true"})"));
    EXPECT_FALSE(decode<UpdateSiteReq>(R"({"sign_expiration":1.5})"));

    auto display = decode<UpdateDisplayReq>(R"({"video":["mp4","exe"],"audio":[]})");
    ASSERT_TRUE(display);
    EXPECT_EQ(display->Video, (std::vector<std::string>{"mp4", "exe"}));
    EXPECT_FALSE(decode<UpdateDisplayReq>(R"({"video":"mp4"})"));
}

// The lists are compared in order, so moving an entry fails as well as adding or dropping one.
TEST(Menu, AdminSeesNineEntriesOthersThree) {
    std::vector<std::string> all, others;
    for (const auto& m : conf::MenuList()) all.push_back(m.Name);
    for (const auto& m : conf::NonAdminMenuList()) others.push_back(m.Name);
    EXPECT_EQ(all, (std::vector<std::string>{"home", "storage", "folder", "user", "site", "display", "backup",
                                             "documentation", "cdhomepage"}));
    EXPECT_EQ(others, (std::vector<std::string>{"home", "documentation", "cdhomepage"}));

    // No config.ini was read here: the documentation entry has the default.
    const util::Json docs = conf::ToJson(conf::MenuList()[7]);
    // Comparing the dumped text also fixes the order of the keys. The path is spliced in from the
    // constant, so a new default address needs no change here.
    EXPECT_EQ(docs.dump(), R"({"name":"documentation","path":")" + std::string(conf::kDefaultDocsUrl) +
                               R"(","icon":"Star","mtype":2,"children":null})");
}

}  // namespace
}  // namespace pellix::msg
