/*
 * Fixes the JSON form of the records in both directions. ToJson is compared as exact text, so
 * member order, key spelling and time format all count. FromJson fills an existing record: members
 * missing from the input keep their value, fields kept out of the output are not taken from the
 * input either, and a wrong type is an error that names the member.
 */
#include "model/records.hpp"

#include <gtest/gtest.h>

namespace pellix::model {
namespace {

using util::Json;

Json Parse(std::string_view text) {
    auto j = util::ParseJson(text);
    EXPECT_TRUE(j) << text;
    // Text that does not parse is recorded as a failure and replaced by null, so the test can go
    // on.
    return j ? *j : Json();
}

// The offset changes only how a time is written, not which instant it is.
util::Time At(std::int64_t unix, std::int32_t nanos, std::int32_t offset) {
    util::Time t;
    t.unixSeconds = unix;
    t.nanos = nanos;
    t.offsetSeconds = offset;
    return t;
}

TEST(RecordsJson, ExactFormsWithoutOmittedMembers) {
    User u;
    u.ID = 3;
    u.Username = "ann";
    u.EncryptPwd = "0123456789abcdef0123456789abcdef";
    u.PwdStamp = 99;
    u.Salt = "saltsaltsaltsalt";
    u.Role = 3;
    u.Enable = true;
    u.Perm = 32;
    u.LoginIp = "10.0.0.1";
    // 1712487909 is 11:05:09 UTC; the offset of 7200 seconds makes it 13:05:09+02:00, and half a
    // second is written as ".5" without trailing zeros.
    u.UpdatedAt = At(1712487909, 500'000'000, 7200);
    EXPECT_EQ(util::DumpJson(ToJson(u)),
              R"({"id":3,"username":"ann","password":"","role":3,"enable":true,"perm":32,)"
              R"("login_ip":"10.0.0.1","login_time":"0001-01-01T00:00:00Z","modified":"2024-04-07T13:05:09.5+02:00"})");

    Storage s;
    s.ID = 1;
    s.MountPath = "/a";
    s.Engine = "native";
    s.Status = "work";
    // Extra is text that happens to hold JSON. It comes out as a string with its quotes escaped,
    // not as a nested object.
    s.Extra = R"({"root":"/srv"})";
    s.Remark = "r";
    s.Token = "secret-token";
    s.UpdatedAt = At(1712487909, 0, 0);
    EXPECT_EQ(util::DumpJson(ToJson(s)),
              R"({"id":1,"mount_path":"/a","engine":"native","status":"work","extra":"{\"root\":\"/srv\"}",)"
              R"("disabled":false,"remark":"r","UpdatedAt":"2024-04-07T11:05:09Z"})");

    FolderSetting f{7, "/a/b", true, "pw", "top", "read"};
    EXPECT_EQ(util::DumpJson(ToJson(f)),
              R"({"id":7,"folder":"/a/b","write":true,"password":"pw","topmd":"top","readme":"read"})");

    Preference p{"title", "Pellix", 1};
    EXPECT_EQ(util::DumpJson(ToJson(p)), R"({"key":"title","value":"Pellix"})");
}

TEST(RecordsJson, DecodingNeverReadsOmittedMembers) {
    User u;
    u.EncryptPwd = "stored";
    u.PwdStamp = 5;
    u.Salt = "s";
    // Keys match without regard to case, so both the column spelling and the field spelling are
    // tried.
    ASSERT_TRUE(FromJson(Parse(R"({"username":"x","encrypt_pwd":"e","pwd_stamp":1,"salt":"t","EncryptPwd":"e"})"), u));
    EXPECT_EQ(u.EncryptPwd, "stored");
    EXPECT_EQ(u.PwdStamp, 5);
    EXPECT_EQ(u.Salt, "s");

    Storage s;
    s.Token = "kept";
    ASSERT_TRUE(FromJson(Parse(R"({"token":"stolen","Token":"x"})"), s));
    EXPECT_EQ(s.Token, "kept");

    Preference p;
    p.Term = 2;
    ASSERT_TRUE(FromJson(Parse(R"({"key":"k","value":"v","term":1})"), p));
    EXPECT_EQ(p.Term, 2);
    EXPECT_EQ(p.Key, "k");
}

TEST(RecordsJson, DecodesKeysWithoutRegardToCaseAndKeepsAbsentMembers) {
    Storage s;
    s.Remark = "unchanged";
    ASSERT_TRUE(FromJson(Parse(R"({"ID":4,"Mount_Path":"/m","engine":"alipan","DISABLED":true,
        "updatedat":"2024-04-07T13:05:09+02:00","unknown":[1,2]})"), s));
    EXPECT_EQ(s.ID, 4u);
    EXPECT_EQ(s.MountPath, "/m");
    EXPECT_EQ(s.Engine, "alipan");
    EXPECT_TRUE(s.Disabled);
    EXPECT_EQ(s.Remark, "unchanged");
    // 13:05:09+02:00 is the same instant as 11:05:09Z.
    EXPECT_EQ(s.UpdatedAt.unixSeconds, 1712487909);

    User u;
    // The same field has another key here: User calls it "modified", Storage "UpdatedAt".
    ASSERT_TRUE(FromJson(Parse(R"({"username":"x","modified":"2024-04-07T11:05:09Z","Login_Time":"2024-04-07T11:05:09Z"})"), u));
    EXPECT_EQ(u.UpdatedAt.unixSeconds, 1712487909);
    EXPECT_EQ(u.LoginTime.unixSeconds, 1712487909);
}

TEST(RecordsJson, DecodingFailures) {
    // A missing, empty or null username gives the same kind of error, since the name is required.
    // The other cases name the JSON key at fault, or the record type when the body is no object.
    struct Case {
        const char* name;
        const char* body;
        const char* wants;  // part of the error text
    } userCases[] = {
        {"no username", R"({"id":5})", "Username"},
        {"empty username", R"({"id":5,"username":""})", "Username"},
        {"null username", R"({"username":null})", "Username"},
        {"id as text", R"({"id":"5","username":"x"})", "id"},
        {"negative id", R"({"id":-1,"username":"x"})", "id"},
        {"enable as number", R"({"username":"x","enable":1})", "enable"},
        {"time not RFC 3339", R"({"username":"x","login_time":"2024-04-07 11:05:09"})", "login_time"},
        {"array body", R"([{"username":"x"}])", "User"},
    };
    for (const auto& c : userCases) {
        // A new record for each case, so nothing decoded earlier can affect the next.
        User u;
        auto r = FromJson(Parse(c.body), u);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().text.find(c.wants), std::string::npos) << c.name << ": " << r.error().text;
    }

    FolderSetting f;
    auto r = FromJson(Parse(R"({"write":"yes"})"), f);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("write"), std::string::npos);
    // A null body is refused as well, rather than read as an object without members.
    EXPECT_FALSE(FromJson(Parse("null"), f));
}

}  // namespace
}  // namespace pellix::model
