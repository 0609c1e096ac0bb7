/*
 * Runs the account functions against a temporary database and reads the rows back to see what was
 * stored. The fixture loads a config with a token secret and then lets checkDefaultUser create the
 * two built-in accounts, so its tests start with admin as ID 1 and guest as ID 2. A test builds an
 * account with request(), hands it to AddUser, UpdateUser or another such function, and looks at
 * the result through byName(). Passwords are checked by signing in, with signsIn() for accounts
 * that may be disabled.
 */
#include "logic/users.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>

#include "conf/conf.hpp"
#include "jwt/jwt.hpp"
#include "model/db.hpp"
#include "unit/logic/init_test_db.hpp"
#include "util/digest.hpp"
#include "util/password_hash.hpp"

namespace pellix::logic {
namespace {

// GoogleTest builds a new fixture for each test, so db_ exists before SetUp runs and accounts made
// by one test are not carried into the next.
class UsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, so the tests may rely on both the config
        // and the built-in accounts. The secret is the one that the issued tokens are later parsed
        // with.
        ASSERT_TRUE(conf::UseConfigText("[secure]\njwt_secret = users-test-secret\n").has_value());
        ASSERT_TRUE(checkDefaultUser().has_value());
    }

    // A name that no account has is not an error: the lookup succeeds with a user whose ID is 0,
    // and tests compare with 0 to show that an account is absent. A lookup that does fail is
    // reported and gives an empty user, so the test can go on.
    static model::User byName(const std::string& name) {
        auto u = model::GetUserByName(name);
        EXPECT_TRUE(u.has_value());
        return u.value_or(model::User{});
    }
    // The password is given in plain text in Password, not as a hash. AddUser is called with ID 0
    // and the new row gets its own ID; the other functions find their account by the ID given
    // here.
    static model::User request(std::uint64_t id, std::string name, std::string password = "",
                               bool enable = true, std::int64_t perm = 0) {
        model::User u;
        u.ID = id;
        u.Username = std::move(name);
        u.Password = std::move(password);
        u.Enable = enable;
        u.Perm = perm;
        return u;
    }
    // Whether the password is the account's (a disabled account is told it
    // is disabled only then).
    bool signsIn(const std::string& name, const std::string& password) {
        // Goes through the whole sign-in, so a success also records the login and may store an
        // outdated hash again.
        auto r = Auth(throttle_, name, password, "");
        return r.has_value() || r.error().text == kErrUserDisabled;
    }

    pellix::testing::TempDatabase db_;
    SignInThrottle throttle_{SignInThrottle::Policy{}};
};

TEST_F(UsersTest, FirstStartCreatesAdminAndGuestOnlyOnce) {
    auto all = model::GeUserListBySearch("", -1, 0);
    ASSERT_TRUE(all.has_value());
    // Fatal, because the next lines index both elements.
    ASSERT_EQ(all->size(), 2u);
    const model::User& admin = (*all)[0];
    const model::User& guest = (*all)[1];
    EXPECT_EQ(admin.ID, 1u);
    EXPECT_EQ(admin.Username, "admin");
    EXPECT_EQ(admin.Role, 1);
    EXPECT_TRUE(admin.Enable);
    EXPECT_TRUE(admin.Salt.empty());  // the Argon2id string carries its own
    EXPECT_EQ(checkPassword(admin, kDefaultAdminPassword), PasswordCheck::Right);
    EXPECT_NE(admin.PwdStamp, 0);
    EXPECT_EQ(guest.ID, 2u);
    EXPECT_EQ(guest.Username, "guest");
    EXPECT_EQ(guest.Role, 9);
    EXPECT_FALSE(guest.Enable);
    // With neither salt nor hash stored, there is nothing a password could match.
    EXPECT_TRUE(guest.Salt.empty() && guest.EncryptPwd.empty());
    EXPECT_EQ(guest.PwdStamp, 0);

    EXPECT_TRUE(signsIn("admin", "804937"));
    // signsIn() would also count the answer "disabled" as a right password, so these failures show
    // that the guest's password itself is refused, not merely that the account is disabled.
    for (const char* pw : {"", "804937", "guest"}) EXPECT_FALSE(signsIn("guest", pw)) << pw;

    // A later start finds accounts and creates nothing, even without "admin".
    model::User renamed = byName("admin");
    renamed.Username = "root";
    ASSERT_TRUE(model::Save(renamed).has_value());
    ASSERT_TRUE(checkDefaultUser().has_value());
    // Still the two accounts of the first start: checkDefaultUser goes by whether accounts exist,
    // not by the name "admin".
    EXPECT_EQ(model::CountUser().value(), 2);
    EXPECT_EQ(byName("admin").ID, 0u);
}

// A plain TEST, since the fixture would already have created admin under its own config. An empty
// admin_password counts as unset, so the second and third cases both end with the default
// password.
TEST(UsersSetting, InitialAdminPasswordComesFromConfigWhenSet) {
    struct Case {
        const char* ini;
        const char* password;
    } cases[] = {
        {"[secure]\njwt_secret = s\nadmin_password = 271828\n", "271828"},
        {"[secure]\njwt_secret = s\nadmin_password =\n", "804937"},
        {"[secure]\njwt_secret = s\n", "804937"},
    };
    for (const auto& c : cases) {
        // Each case needs a new database, because checkDefaultUser creates nothing where accounts
        // exist. The config has to be in place before that call, which takes the password from it.
        pellix::testing::TempDatabase db;
        SignInThrottle throttle{SignInThrottle::Policy{}};
        ASSERT_TRUE(conf::UseConfigText(c.ini).has_value());
        ASSERT_TRUE(checkDefaultUser().has_value());
        EXPECT_TRUE(Auth(throttle, "admin", c.password, "").has_value()) << c.ini;
        // Reached by the first case only: a configured password replaces the default and does not
        // work beside it.
        if (std::string(c.password) != "804937") {
            EXPECT_FALSE(Auth(throttle, "admin", "804937", "").has_value()) << c.ini;
        }
    }
}

// Covers the three answers of checkPassword: Right for a match at today's costs, Outdated for a
// match in an older form or at other costs, and Wrong for the rest.
TEST_F(UsersTest, PasswordsAreStoredAsArgon2idAndOlderMd5FormsStillCheck) {
    auto a = encryptPassword("pw");
    auto b = encryptPassword("pw");
    ASSERT_TRUE(a && b);
    // Pins the algorithm, its version and the costs: 7168 KiB of memory, 5 passes, 1 lane.
    // Changing the costs makes hashes already stored Outdated, so this prefix has to change along
    // with them.
    EXPECT_TRUE(a->EncryptPwd.starts_with("$argon2id$v=19$m=7168,t=5,p=1$")) << a->EncryptPwd;
    EXPECT_NE(a->EncryptPwd, b->EncryptPwd);  // a fresh salt each time

    model::User current;
    current.EncryptPwd = a->EncryptPwd;
    // The form of earlier versions: MD5 over password then salt.
    model::User legacy;
    legacy.Salt = "abcdefghijklmnop";
    legacy.EncryptPwd = util::ToMD5("pwabcdefghijklmnop");
    model::User olderCosts;
    // Same algorithm but lower costs. The hash can still be checked because its string carries the
    // costs it was made with.
    olderCosts.EncryptPwd = util::HashPassword("pw", {.memoryKiB = 8, .passes = 1, .lanes = 1});
    model::User none;  // the built-in guest

    // The second legacy case gives password and salt joined as the password. The salt is appended
    // once more before hashing, so the MD5 is taken over "pwabcdefghijklmnopabcdefghijklmnop" and
    // does not match.
    struct Case {
        const model::User* stored;
        const char* password;
        PasswordCheck want;
    } cases[] = {
        {&current, "pw", PasswordCheck::Right},
        {&current, "pW", PasswordCheck::Wrong},
        {&current, "", PasswordCheck::Wrong},
        {&legacy, "pw", PasswordCheck::Outdated},
        {&legacy, "pwabcdefghijklmnop", PasswordCheck::Wrong},
        {&legacy, "", PasswordCheck::Wrong},
        {&olderCosts, "pw", PasswordCheck::Outdated},
        {&olderCosts, "px", PasswordCheck::Wrong},
        {&none, "", PasswordCheck::Wrong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkPassword(*c.stored, c.password), c.want) << c.stored->EncryptPwd << " / " << c.password;
    }
}

TEST_F(UsersTest, AnOutdatedHashIsStoredAgainAtSignInUnlessChangedMeanwhile) {
    ASSERT_TRUE(AddUser(request(0, "olga", "placeholder", true)).has_value());
    model::User olga = byName("olga");
    olga.Salt = "abcdefghijklmnop";
    olga.EncryptPwd = util::ToMD5("s3cretabcdefghijklmnop");
    // Writes just the two hash columns, which turns the new account into one with an old MD5 hash
    // while its stamp stays as AddUser set it. The local olga keeps these old values for the stale
    // replacement further down.
    ASSERT_TRUE(model::SaveColumns(olga, {"salt", "encrypt_pwd"}).has_value());

    ASSERT_TRUE(Auth(throttle_, "olga", "s3cret", "").has_value());
    model::User upgraded = byName("olga");
    EXPECT_TRUE(upgraded.Salt.empty());
    EXPECT_EQ(checkPassword(upgraded, "s3cret"), PasswordCheck::Right);
    EXPECT_EQ(upgraded.PwdStamp, olga.PwdStamp);  // its tokens stay good
    // The second sign-in is checked against the hash that the first one stored.
    EXPECT_TRUE(Auth(throttle_, "olga", "s3cret", "").has_value());

    // A hash replaced since the sign-in read it is left as it is.
    auto replaced = model::ReplacePasswordHash(olga.ID, olga.Salt, olga.EncryptPwd, "", "$argon2id$other");
    ASSERT_TRUE(replaced.has_value());
    // The replacement names the salt and hash it expects to find. Here they are the MD5 pair that
    // the sign-in has already replaced, so nothing matches and the answer is false, which is a
    // normal result and not an error.
    EXPECT_FALSE(*replaced);
    EXPECT_EQ(byName("olga").EncryptPwd, upgraded.EncryptPwd);
}

TEST_F(UsersTest, AuthIssuesTokenAndRecordsLoginOnlyForTheRightPassword) {
    ASSERT_TRUE(AddUser(request(0, "dora", "pw1", false)).has_value());
    // A wrong password, one in other letter case, an unknown name and an empty password all get
    // the same text, so the answer does not tell whether the account exists. Dora is disabled
    // here, and that is not revealed either.
    for (auto [name, pw] : {std::pair{"dora", "pw2"}, {"dora", "PW1"}, {"nobody", "pw1"}, {"dora", ""}}) {
        auto r = Auth(throttle_, name, pw, "");
        ASSERT_FALSE(r.has_value()) << name << "/" << pw;
        EXPECT_EQ(r.error().text, kErrAuthAccount);
    }
    EXPECT_TRUE(byName("dora").LoginTime.IsZero());

    // The right password of a disabled account: told so, nothing recorded.
    auto disabled = Auth(throttle_, "dora", "pw1", "198.51.100.7");
    ASSERT_FALSE(disabled.has_value());
    EXPECT_EQ(disabled.error().text, kErrUserDisabled);
    EXPECT_TRUE(byName("dora").LoginTime.IsZero());

    // The account is found by its ID; the empty password in the request leaves the stored one
    // alone, as the next sign-in shows.
    ASSERT_TRUE(EnableUser(request(byName("dora").ID, "dora", "", true)).has_value());
    auto r = Auth(throttle_, "dora", "pw1", "198.51.100.7");
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->Account.Username, "dora");
    model::User stored = byName("dora");
    EXPECT_EQ(stored.LoginIp, "198.51.100.7");
    EXPECT_FALSE(stored.LoginTime.IsZero());
    auto claims = jwt::ParseToken(r->Token);
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->Username, "dora");
    // The token carries the account's stamp. UpdateUser moves the stored stamp with a new
    // password, after which the two no longer agree.
    EXPECT_EQ(claims->PwdStamp, stored.PwdStamp);
}

TEST_F(UsersTest, RepeatedSignInsKeepTheRecordRightToTheSecond) {
    ASSERT_TRUE(AddUser(request(0, "erin", "pw", true)).has_value());
    ASSERT_TRUE(SignIn(throttle_, "erin", "pw", "192.0.2.1").has_value());
    // Kept as a copy, so the later login time can be compared with the first.
    const model::User first = byName("erin");
    // Another address is recorded at once, whenever it comes.
    auto other = SignIn(throttle_, "erin", "pw", "192.0.2.2");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->Username, "erin");
    EXPECT_EQ(byName("erin").LoginIp, "192.0.2.2");
    // The same address a second later is recorded too.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // A wait of 1.1 s crosses a second boundary wherever it starts: from 10.00 to 11.10, or from
    // 10.95 to 12.05. The whole seconds compared below therefore always differ.
    ASSERT_TRUE(SignIn(throttle_, "erin", "pw", "192.0.2.2").has_value());
    const model::User later = byName("erin");
    EXPECT_GT(later.LoginTime.unixSeconds, first.LoginTime.unixSeconds);
    EXPECT_FALSE(SignIn(throttle_, "erin", "wrong", "192.0.2.3").has_value());
    EXPECT_EQ(byName("erin").LoginIp, "192.0.2.2");
}

TEST_F(UsersTest, AddUserRules) {
    // Every account has a password: none is refused as at a change.
    auto without = AddUser(request(0, "erin", "", true, 37));
    ASSERT_FALSE(without.has_value());
    EXPECT_EQ(without.error().text, kErrEmptyPassword);
    EXPECT_EQ(byName("erin").ID, 0u);

    ASSERT_TRUE(AddUser(request(0, "erin", "pw", true, 37)).has_value());
    model::User erin = byName("erin");
    // The request sets no role; AddUser gives new accounts role 3, between admin's 1 and guest's
    // 9.
    EXPECT_EQ(erin.Role, 3);
    EXPECT_EQ(erin.Perm, 37);
    EXPECT_TRUE(erin.Enable);
    // The plain password is not kept with the account, only its hash.
    EXPECT_TRUE(erin.Password.empty());
    EXPECT_NE(erin.PwdStamp, 0);
    EXPECT_TRUE(signsIn("erin", "pw"));
    EXPECT_FALSE(signsIn("erin", ""));

    for (const char* name : {"erin", "admin", "guest"}) {
        auto r = AddUser(request(0, name, "x"));
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().text, kErrUsernameExist);
    }
    // Admin, guest and erin: the refused requests left no rows behind.
    EXPECT_EQ(model::CountUser().value(), 3);
}

TEST_F(UsersTest, UpdateUserMovesTheStampOnlyForANewPassword) {
    ASSERT_TRUE(AddUser(request(0, "finn", "old", true, 1)).has_value());
    const model::User before = byName("finn");

    // Same password, same flags: nothing is written.
    ASSERT_TRUE(UpdateUser(request(before.ID, "finn", "old", true, 1)).has_value());
    model::User same = byName("finn");
    // A hash made anew would differ even for the same password because of its fresh salt, so an
    // equal hash shows that the given password was checked against the stored one first.
    EXPECT_EQ(same.PwdStamp, before.PwdStamp);
    EXPECT_EQ(same.EncryptPwd, before.EncryptPwd);
    EXPECT_EQ(same.UpdatedAt, before.UpdatedAt);

    // Empty password keeps it; other fields still change.
    ASSERT_TRUE(UpdateUser(request(before.ID, "finn2", "", false, 6)).has_value());
    model::User renamed = byName("finn2");
    EXPECT_EQ(renamed.PwdStamp, before.PwdStamp);
    EXPECT_FALSE(renamed.Enable);
    EXPECT_EQ(renamed.Perm, 6);
    EXPECT_EQ(renamed.Role, 3);
    // The account is now disabled, so this passes through the "disabled" answer, which only the
    // right password gets.
    EXPECT_TRUE(signsIn("finn2", "old"));

    ASSERT_TRUE(UpdateUser(request(before.ID, "finn2", "new", false, 6)).has_value());
    model::User changed = byName("finn2");
    EXPECT_NE(changed.PwdStamp, before.PwdStamp);
    EXPECT_NE(changed.EncryptPwd, before.EncryptPwd);
    EXPECT_FALSE(signsIn("finn2", "old"));
    EXPECT_TRUE(signsIn("finn2", "new"));
}

TEST_F(UsersTest, UpdateUserErrorsAndTheBuiltInAdministrator) {
    auto taken = UpdateUser(request(2, "admin", "", false));
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().text, kErrUsernameExist);
    // The refused rename left guest's row under its old name.
    EXPECT_EQ(byName("guest").ID, 2u);

    auto missing = UpdateUser(request(99, "ghost"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, model::kRecordNotFound);

    // The built-in administrator keeps its name and stays enabled; its
    // permissions and password may change.
    for (const model::User& asked : {request(1, "admin", "", false), request(1, "root", "", true)}) {
        // Each request breaks one rule only: the first disables admin under its own name, the
        // second renames it while it stays enabled.
        auto kept = UpdateUser(asked);
        ASSERT_FALSE(kept.has_value()) << asked.Username;
        EXPECT_EQ(kept.error().text, kErrSuperKeepsIdentity);
    }
    ASSERT_TRUE(UpdateUser(request(1, "admin", "new-admin-pw", true, 3)).has_value());
    const model::User admin = byName("admin");
    EXPECT_TRUE(admin.Enable);
    EXPECT_EQ(admin.Role, 1);
    EXPECT_EQ(admin.Perm, 3);
    EXPECT_TRUE(signsIn("admin", "new-admin-pw"));
}

TEST_F(UsersTest, ResetPwdKeepsTheStampAndOnlyWritesThePassword) {
    // Deliberately stale by the time it is used: Perm becomes 4 on the next line. If ResetPwd
    // saved this whole row, it would put the older Perm back, which the last check would notice.
    const model::User admin = byName("admin");  // as the access check read it
    ASSERT_TRUE(UpdateUser(request(1, "admin", "", true, 4)).has_value());  // meanwhile
    auto empty = ResetPwd(admin, "");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().text, kErrEmptyPassword);
    ASSERT_TRUE(ResetPwd(admin, "fresh").has_value());
    model::User after = byName("admin");
    // Unlike a password change through UpdateUser, a reset leaves the stamp alone, so tokens
    // issued earlier still match it.
    EXPECT_EQ(after.PwdStamp, admin.PwdStamp);
    EXPECT_NE(after.EncryptPwd, admin.EncryptPwd);
    EXPECT_TRUE(signsIn("admin", "fresh"));
    EXPECT_FALSE(signsIn("admin", "804937"));
    EXPECT_EQ(after.Perm, 4);
}

TEST_F(UsersTest, EnableAndDeleteProtectBuiltInAccounts) {
    ASSERT_TRUE(AddUser(request(0, "gina", "pw")).has_value());
    const std::uint64_t gina = byName("gina").ID;
    struct Case {
        std::uint64_t id;
        bool enable;
        const char* enableError;  // nullptr: succeeds
        const char* deleteError;
    } cases[] = {
        {1, false, kErrSuperCannotDisable, kErrDefaultCannotDelete},
        {1, true, kErrSuperCannotDisable, kErrDefaultCannotDelete},
        {2, true, nullptr, kErrDefaultCannotDelete},
        {99, true, model::kRecordNotFound, model::kRecordNotFound},
        {gina, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Both calls run on the same ID in this order, so gina is disabled first and then deleted.
        // The name "any" belongs to no account: the ID alone decides. For admin even a request to
        // enable is refused.
        auto e = EnableUser(request(c.id, "any", "", c.enable));
        auto d = DeleteUser(request(c.id, "any"));
        // Success and a nullptr in the table both become an empty string, so the texts are
        // compared by content and a null pointer is never read.
        EXPECT_EQ(e ? "" : e.error().text, c.enableError ? c.enableError : "") << c.id;
        EXPECT_EQ(d ? "" : d.error().text, c.deleteError ? c.deleteError : "") << c.id;
    }
    EXPECT_TRUE(byName("guest").Enable);
    EXPECT_TRUE(byName("admin").Enable);
    EXPECT_EQ(byName("gina").ID, 0u);
}

TEST_F(UsersTest, ListUserPagesInIdOrder) {
    // Admin and guest hold IDs 1 and 2, so user3 to user25 get IDs equal to their numbers and the
    // total is 25.
    for (int i = 3; i <= 25; ++i) ASSERT_TRUE(AddUser(request(0, "user" + std::to_string(i), "p")).has_value());

    auto page = ListUser("", 2, 10);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->Total, 25);
    EXPECT_EQ(page->Pagenum, 2);
    ASSERT_EQ(page->Users.size(), 10u);
    // Page 2 of size 10 skips the first ten rows, so it holds IDs 11 to 20.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(page->Users[i].ID, 11 + i);

    auto filtered = ListUser("USER1", 1, 100);
    ASSERT_TRUE(filtered.has_value());
    // The search ignores letter case. There is no user1, as the loop above starts at 3, so ten
    // names match.
    EXPECT_EQ(filtered->Total, 10);  // user10..user19
    EXPECT_EQ(filtered->Users.size(), 10u);

    // Page arithmetic on values a client chooses never fails or wraps.
    for (auto [num, size] : {std::pair<std::int64_t, std::int64_t>{0, 10}, {INT64_MIN, 10},
                             {INT64_MAX, INT64_MAX}, {3, -1}}) {
        // With both values at INT64_MAX, a plain (num - 1) * size would overflow, which is
        // undefined for signed integers. Zero, negative and huge values have to give a result, not
        // an error.
        auto r = ListUser("", num, size);
        EXPECT_TRUE(r.has_value()) << num << "," << size;
    }
}

}  // namespace
}  // namespace pellix::logic
