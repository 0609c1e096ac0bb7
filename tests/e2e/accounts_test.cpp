// Accounts at rest and under guessing, as the real executable keeps them:
// the database's file modes, password hashes and their upgrade, the slowing
// down of repeated failed sign-ins and wrong folder passwords (with the
// policy config.ini sets), passwords required at creation, and the origins
// allowed to call the API.

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e.hpp"
#include "util/base64.hpp"
#include "util/digest.hpp"

namespace pellix {
namespace {

using nlohmann::json;

constexpr const char* kAdminPassword = "135790";

support::PellixOptions withAdminPassword() { return {.set = {{"secure", "admin_password", kAdminPassword}}}; }

// The permission bits of a file of the server's directory; -1 when missing.
int modeOf(const support::Pellix& server, const std::string& relative) {
    struct stat st {};
    if (::stat((server.Dir() + "/" + relative).c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// A sign-in at /admin/login from the given client address (the server takes
// X-Real-IP as the client's address).
support::HttpResponse signIn(const support::Pellix& server, const std::string& user, const std::string& password,
                             const std::string& from = "127.0.0.1") {
    return server.Client().Post("/admin/login", json{{"username", user}, {"password", password}}.dump(),
                                "application/json", {{"X-Real-IP", from}});
}

int envelopeCode(const support::HttpResponse& r) {
    json j = json::parse(r.body, nullptr, false);
    return j.is_object() ? j.value("code", -1) : -1;
}

std::string token(const support::Pellix& server) {
    auto r = signIn(server, "admin", kAdminPassword);
    return json::parse(r.body)["data"].value("token", "");
}

json post(const support::Pellix& server, const std::string& path, const json& body, const std::string& tok) {
    auto r = server.Client().Post(path, body.dump(), "application/json", {{"Authorization", tok}});
    return json::parse(r.body, nullptr, false);
}

// One column of one row, read straight from the database file: an
// account's by name, or a folder setting's by folder.
std::string storedColumn(const support::Pellix& server, const std::string& user, const std::string& column,
                         const std::string& table = "users", const std::string& keyColumn = "username") {
    sqlite3* db = nullptr;
    const std::string path = server.Dir() + "/runtime/data/veda.db";
    std::string value = "<unreadable>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const std::string sql =
            "SELECT IFNULL(\"" + column + "\", '') FROM " + table + " WHERE \"" + keyColumn + "\" = ?";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// Stores an account's password as versions before Argon2id did.
void storeAsMd5(const support::Pellix& server, const std::string& user, const std::string& password) {
    const std::string salt = "Q7mZ2pL9xK4rT8vW";
    const std::string sql = "UPDATE users SET salt = '" + salt + "', encrypt_pwd = '" +
                            util::ToMD5(password + salt) + "' WHERE username = '" + user + "'";
    sqlite3* db = nullptr;
    const std::string path = server.Dir() + "/runtime/data/veda.db";
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
}

std::string basic(const std::string& user, const std::string& password) {
    return "Basic " + util::EncodeBase64(user + ":" + password, util::Base64::Standard);
}

TEST(AccountsE2E, DatabaseItsWalAndTheRuntimeFolderAreTheOwnersAlone) {
    support::Pellix server(withAdminPassword());
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    ASSERT_FALSE(token(server).empty());  // a write: the WAL exists from here on

    for (const char* dir : {"runtime", "runtime/data", "runtime/logs"}) EXPECT_EQ(modeOf(server, dir), 0700) << dir;
    for (const char* file : {"runtime/data/veda.db", "runtime/data/veda.db-wal", "runtime/data/veda.db-shm"}) {
        EXPECT_EQ(modeOf(server, file), 0600) << file;
    }

    // A database left readable by an earlier version is narrowed at start.
    server.Stop();
    for (const char* file : {"runtime/data/veda.db", "runtime/data/veda.db-wal", "runtime/data/veda.db-shm"}) {
        ::chmod((server.Dir() + "/" + file).c_str(), 0644);
    }
    server.Restart();
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    ASSERT_FALSE(token(server).empty());
    for (const char* file : {"runtime/data/veda.db", "runtime/data/veda.db-wal", "runtime/data/veda.db-shm"}) {
        EXPECT_EQ(modeOf(server, file), 0600) << file;
    }
}

TEST(AccountsE2E, AnMd5PasswordSignsInAndIsStoredAgainAsArgon2id) {
    support::Pellix server(withAdminPassword());
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    // New passwords are Argon2id from the first start on.
    EXPECT_TRUE(storedColumn(server, "admin", "encrypt_pwd").starts_with("$argon2id$v=19$m=7168,t=5,p=1$"));

    const std::string admin = token(server);
    ASSERT_EQ(post(server, "/admin/user/add", {{"username", "mia"}, {"password", "m1a"}, {"enable", true}, {"perm", 32}},
                   admin)["code"],
              0);
    storeAsMd5(server, "admin", kAdminPassword);
    storeAsMd5(server, "mia", "m1a");

    // The JSON sign-in: a wrong password is still wrong, the right one signs
    // in and leaves an Argon2id hash behind, which signs in from then on.
    EXPECT_EQ(envelopeCode(signIn(server, "admin", "135791")), 400);
    EXPECT_EQ(storedColumn(server, "admin", "salt"), "Q7mZ2pL9xK4rT8vW");
    EXPECT_EQ(envelopeCode(signIn(server, "admin", kAdminPassword)), 0);
    const std::string upgraded = storedColumn(server, "admin", "encrypt_pwd");
    EXPECT_TRUE(upgraded.starts_with("$argon2id$v=19$m=7168,t=5,p=1$")) << upgraded;
    EXPECT_EQ(storedColumn(server, "admin", "salt"), "");
    EXPECT_EQ(envelopeCode(signIn(server, "admin", kAdminPassword)), 0);
    EXPECT_EQ(storedColumn(server, "admin", "encrypt_pwd"), upgraded);  // stored once
    // The token issued before the upgrade keeps working: the password did
    // not change.
    auto about = server.Client().Get("/admin/user/about", {{"Authorization", admin}});
    EXPECT_EQ(envelopeCode(about), 0) << about.body;

    // WebDAV's Basic sign-in does the same.
    auto dav = server.Client().Do({.method = "PROPFIND", .path = "/dav/", .headers = {{"Authorization", basic("mia", "m1a")}, {"Depth", "0"}}});
    EXPECT_EQ(dav.status, 207) << dav.body;
    EXPECT_TRUE(storedColumn(server, "mia", "encrypt_pwd").starts_with("$argon2id$"));
    auto again = server.Client().Do({.method = "PROPFIND", .path = "/dav/", .headers = {{"Authorization", basic("mia", "m1a")}, {"Depth", "0"}}});
    EXPECT_EQ(again.status, 207);
}

TEST(AccountsE2E, FolderPasswordsAreStoredAsHashesWhileVisitorsSendThemAsTheyAre) {
    support::Pellix server(withAdminPassword());
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const std::string admin = token(server);
    ASSERT_EQ(post(server, "/admin/folder/add_setting",
                   {{"folder", "/vault"}, {"write", false}, {"password", "open-sesame"}, {"topmd", ""}, {"readme", ""}},
                   admin)["code"],
              0);
    // Visitors act as the guest account.
    ASSERT_EQ(post(server, "/admin/user/enable", {{"id", 2}, {"username", "guest"}, {"enable", true}}, admin)["code"], 0);
    const std::string stored = storedColumn(server, "/vault", "password", "folder_settings", "folder");
    EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;

    auto list = [&](const std::string& password) {
        auto r = server.Client().Post("/file/list", json{{"rpath", "/vault"}, {"password", password}}.dump());
        return envelopeCode(r);
    };
    EXPECT_EQ(list("open-sesame"), 0);
    EXPECT_EQ(list("open-sesamE"), 403);
    EXPECT_EQ(list(stored), 403);  // the hash is no password

    // An edit of another member sends the hash back as the answers show it:
    // the password stays.
    auto get = server.Client().Get("/admin/folder/list_setting", {{"Authorization", admin}});
    json shown = json::parse(get.body)["data"][0];
    EXPECT_EQ(shown["password"], stored);
    shown["readme"] = "changed";
    ASSERT_EQ(post(server, "/admin/folder/update_setting", shown, admin)["code"], 0);
    EXPECT_EQ(list("open-sesame"), 0);
}

TEST(AccountsE2E, RepeatedFailuresSlowDownTheirAddressWhileTheOwnerStillSignsIn) {
    support::Pellix server(withAdminPassword());
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const std::string guesser = "198.51.100.66";

    // Wrong passwords from one address: a few are answered as usual, then
    // the address must wait (a machine slower than the first delay lets a
    // few more through, each doubling the next wait).
    int refusedAsWrong = 0;
    support::HttpResponse held;
    for (int i = 0; i < 12 && held.status != 429; ++i) {
        support::HttpResponse r = signIn(server, "admin", "guess-" + std::to_string(i), guesser);
        if (r.status == 429) {
            held = r;
        } else {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(envelopeCode(r), 400) << r.body;
            ++refusedAsWrong;
        }
    }
    ASSERT_EQ(held.status, 429) << "never slowed down";
    EXPECT_GE(refusedAsWrong, 5);
    EXPECT_EQ(envelopeCode(held), 429) << held.body;
    const int retryAfter = std::stoi(held.Header("Retry-After"));
    EXPECT_GE(retryAfter, 1);
    ASSERT_LE(retryAfter, 16);

    // Even the right password waits there, over WebDAV too...
    EXPECT_EQ(signIn(server, "admin", kAdminPassword, guesser).status, 429);
    auto dav = server.Client().Do({.method = "PROPFIND", .path = "/dav/",
                                   .headers = {{"Authorization", basic("admin", kAdminPassword)}, {"Depth", "0"}, {"X-Real-IP", guesser}}});
    EXPECT_EQ(dav.status, 429);
    EXPECT_FALSE(dav.Header("Retry-After").empty());
    // ...while the owner signs in from elsewhere, by both ways.
    EXPECT_EQ(envelopeCode(signIn(server, "admin", kAdminPassword, "203.0.113.5")), 0);
    auto ownerDav = server.Client().Do({.method = "PROPFIND", .path = "/dav/",
                                        .headers = {{"Authorization", basic("admin", kAdminPassword)}, {"Depth", "0"}, {"X-Real-IP", "203.0.113.6"}}});
    EXPECT_EQ(ownerDav.status, 207);

    // Slowed down, not locked out: once the wait is over the address is let
    // in again.
    std::this_thread::sleep_for(std::chrono::seconds(retryAfter) + std::chrono::milliseconds(100));
    EXPECT_EQ(envelopeCode(signIn(server, "admin", kAdminPassword, guesser)), 0);
}

TEST(AccountsE2E, GuessesAtOneAccountFromManyAddressesDoNotLockItsOwnerOut) {
    support::Pellix server(withAdminPassword());
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    // One guess from each of many addresses: none of them is held back by
    // its own count, but the account's grows.
    for (int i = 1; i <= 16; ++i) {
        auto r = signIn(server, "admin", "guess", "198.51.100." + std::to_string(i));
        ASSERT_EQ(envelopeCode(r), 400) << i << ": " << r.body;
    }
    // An address that has guessed before waits for the account...
    auto again = signIn(server, "admin", "guess", "198.51.100.1");
    EXPECT_EQ(again.status, 429) << again.body;
    EXPECT_FALSE(again.Header("Retry-After").empty());
    // ...one that has not signs in, and other accounts are not affected.
    EXPECT_EQ(envelopeCode(signIn(server, "admin", kAdminPassword, "203.0.113.5")), 0);
    EXPECT_EQ(envelopeCode(signIn(server, "admin", kAdminPassword)), 0);
}

// A server whose throttles allow 3 failures per address and 4 per account
// or folder, waiting 2 seconds after that, with guarded folders /vault and
// /archive that visitors (the guest account) may list with their passwords.
class FolderGuessE2E : public ::testing::Test {
protected:
    FolderGuessE2E()
        : server_({.set = {{"secure", "admin_password", kAdminPassword},
                           {"secure", "throttle_address_failures", "3"},
                           {"secure", "throttle_account_failures", "4"},
                           {"secure", "throttle_first_delay", "2"},
                           {"secure", "throttle_longest_delay", "2"}}}) {}

    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << server_.Stderr();
        const std::string admin = token(server_);
        for (const char* folder : {"/vault", "/archive"}) {
            ASSERT_EQ(post(server_, "/admin/folder/add_setting",
                           {{"folder", folder}, {"write", false}, {"password", "open-sesame"}, {"topmd", ""},
                            {"readme", ""}},
                           admin)["code"],
                      0);
        }
        ASSERT_EQ(post(server_, "/admin/user/enable", {{"id", 2}, {"username", "guest"}, {"enable", true}}, admin)["code"],
                  0);
    }

    support::HttpResponse list(const std::string& folder, const std::string& password, const std::string& from) {
        return server_.Client().Post("/file/list", json{{"rpath", folder}, {"password", password}}.dump(),
                                     "application/json", {{"X-Real-IP", from}});
    }

    support::Pellix server_;
};

TEST_F(FolderGuessE2E, WrongPasswordsSlowDownTheirAddressWhileOthersStillOpenTheFolder) {
    const std::string guesser = "198.51.100.66";
    for (int i = 0; i < 3; ++i) {
        auto r = list("/vault", "guess-" + std::to_string(i), guesser);
        ASSERT_EQ(envelopeCode(r), 403) << i << ": " << r.body;
    }
    // The fourth attempt waits, in the API's own error form, its password
    // unchecked: even the right one is refused.
    for (const char* password : {"guess-3", "open-sesame"}) {
        auto held = list("/vault", password, guesser);
        ASSERT_EQ(held.status, 429) << password << ": " << held.body;
        json body = json::parse(held.body, nullptr, false);
        EXPECT_EQ(body.value("code", -1), 429) << held.body;
        EXPECT_EQ(body.value("msg", ""), "too many wrong folder passwords, try again later");
        const std::string retryAfter = held.Header("Retry-After");
        EXPECT_TRUE(retryAfter == "1" || retryAfter == "2") << retryAfter;
    }
    // /file/get too; a client that sends no password is told it needs one,
    // as ever; the guesser's sign-ins have a count of their own.
    EXPECT_EQ(server_.Client()
                  .Post("/file/get", json{{"rpath", "/vault/x"}, {"password", "open-sesame"}}.dump(), "application/json",
                        {{"X-Real-IP", guesser}})
                  .status,
              429);
    EXPECT_EQ(envelopeCode(list("/vault", "", guesser)), 403);
    EXPECT_EQ(envelopeCode(signIn(server_, "admin", kAdminPassword, guesser)), 0);
    // Other addresses open the folder as usual.
    EXPECT_EQ(envelopeCode(list("/vault", "open-sesame", "203.0.113.5")), 0);

    // Slowed down, not locked out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(envelopeCode(list("/vault", "open-sesame", guesser)), 0);
}

TEST_F(FolderGuessE2E, GuessesAtOneFolderFromManyAddressesDoNotLockItsVisitorsOut) {
    // One guess from each of four addresses: none is held back by its own
    // count, but the folder's reaches its limit.
    for (int i = 1; i <= 4; ++i) {
        auto r = list("/vault", "guess", "198.51.100." + std::to_string(i));
        ASSERT_EQ(envelopeCode(r), 403) << i << ": " << r.body;
    }
    // An address that has guessed before waits for the folder...
    auto again = list("/vault", "guess", "198.51.100.1");
    EXPECT_EQ(again.status, 429) << again.body;
    EXPECT_FALSE(again.Header("Retry-After").empty());
    // ...but not for another folder, and one that has not guessed opens it.
    EXPECT_EQ(envelopeCode(list("/archive", "open-sesame", "198.51.100.1")), 0);
    EXPECT_EQ(envelopeCode(list("/vault", "open-sesame", "203.0.113.5")), 0);
}

TEST(AccountsE2E, AnAccountCannotBeCreatedWithoutAPassword) {
    support::Pellix server(withAdminPassword());
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const std::string admin = token(server);
    const json refused[] = {
        {{"username", "nopw"}, {"password", ""}, {"enable", true}, {"perm", 0}},
        {{"username", "nopw"}, {"enable", true}, {"perm", 0}},
    };
    for (const json& body : refused) {
        json r = post(server, "/admin/user/add", body, admin);
        EXPECT_EQ(r["code"], 500) << body.dump() << ": " << r.dump();
        EXPECT_EQ(r["msg"], "password must not be empty") << r.dump();
    }
    // Nothing was created to sign in to, with or without a password member.
    for (const std::string& body : {json{{"username", "nopw"}, {"password", ""}}.dump(),
                                    json{{"username", "nopw"}}.dump()}) {
        auto r = server.Client().Post("/admin/login", body, "application/json");
        EXPECT_EQ(envelopeCode(r), 400) << body << ": " << r.body;
    }
    EXPECT_EQ(storedColumn(server, "nopw", "username"), "<unreadable>");
}

TEST(AccountsE2E, TheCorsSettingNarrowsTheOriginsAllowed) {
    struct Case {
        const char* setting;  // nullptr: not set
        const char* origin;
        const char* allowOrigin;  // "" when none
    } cases[] = {
        {nullptr, "https://anywhere.example", "*"},
        {"https://app.example.org, http://localhost:5173", "https://app.example.org", "https://app.example.org"},
        {"https://app.example.org, http://localhost:5173", "http://localhost:5173", "http://localhost:5173"},
        {"https://app.example.org, http://localhost:5173", "https://evil.example", ""},
        {"https://app.example.org, http://localhost:5173", "https://app.example.org.evil.example", ""},
        {"none", "https://app.example.org", ""},
    };
    for (const Case& c : cases) {
        support::PellixOptions options = withAdminPassword();
        if (c.setting) options.set.push_back({"server", "cors_origins", c.setting});
        support::Pellix server(options);
        ASSERT_TRUE(server.Ready()) << server.Stderr();
        const std::string label = std::string(c.setting ? c.setting : "(default)") + " / " + c.origin;

        auto get = server.Client().Get("/preference", {{"Origin", c.origin}});
        EXPECT_EQ(get.status, 200) << label;
        EXPECT_EQ(get.Header("Access-Control-Allow-Origin"), c.allowOrigin) << label;
        auto preflight = server.Client().Do({.method = "OPTIONS", .path = "/admin/login",
                                             .headers = {{"Origin", c.origin}, {"Access-Control-Request-Method", "POST"}}});
        EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), c.allowOrigin) << label;
        if (*c.allowOrigin != '\0') {
            EXPECT_EQ(preflight.status, 204) << label;
        }
        // With a list the answer depends on Origin, so caches are told.
        if (c.setting) {
            EXPECT_EQ(get.Header("Vary"), "Origin") << label;
        }
    }

    // A value that is not a list of origins stops the start, naming the key.
    support::Pellix bad({.set = {{"server", "cors_origins", "app.example.org"}}, .waitReady = false});
    EXPECT_EQ(bad.WaitExit(), 1);
    EXPECT_NE((bad.Stdout() + bad.Stderr()).find("cors_origins"), std::string::npos) << bad.Stdout() << bad.Stderr();
}

}  // namespace
}  // namespace pellix
