// Sign-in, the three access levels, password stamps and folder passwords as
// the real executable enforces them over HTTP.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix {
namespace {

using nlohmann::json;

// Given to the server through Options() and later searched for in its output, so it must be a text
// that output would not hold by chance.
constexpr const char* kAccessAdminPassword = "135790";

// The helpers are static and reach the server through the static server_. Accounts and mounts a
// test creates stay on that server after it, so tests use names of their own (bob, carol) and put
// shared state such as the guest account back.
class AccessE2E : public support::SharedServer<AccessE2E> {
public:
    static support::PellixOptions Options() { return {.set = {{"secure", "admin_password", kAccessAdminPassword}}}; }

protected:
    // The envelope of a JSON API answer; every one comes with HTTP 200.
    static json call(const std::string& method, const std::string& path, const std::string& token = "",
                     const json& body = json::object()) {
        support::HeaderList headers{{"Content-Type", "application/json"}};
        // The token goes into the header bare, without a "Bearer" prefix; an empty one leaves the
        // header out, which is how a visitor without a sign-in is played.
        if (!token.empty()) headers.emplace_back("Authorization", token);
        support::HttpResponse r = server_->Client().Do(
            {.method = method, .path = path, .headers = headers, .body = method == "GET" ? "" : body.dump()});
        // Refusals also arrive with status 200 and carry their code in the body. EXPECT is used
        // because gtest's ASSERT macros cannot stand in a function that returns a value.
        EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
        // With exceptions switched off, a body that is not JSON gives a discarded value, which the
        // next check reports together with the body.
        json j = json::parse(r.body, nullptr, false);
        EXPECT_TRUE(j.is_object()) << r.body;
        return j;
    }
    static json post(const std::string& path, const json& body, const std::string& token = "") {
        return call("POST", path, token, body);
    }
    static std::string login(const std::string& user, const std::string& password) {
        json r = post("/admin/login", {{"username", user}, {"password", password}});
        EXPECT_EQ(r["code"], 0) << r.dump();
        return r["data"].value("token", "");
    }
    static void expectRefused(const json& r, int code, const std::string& msg) {
        EXPECT_EQ(r["code"], code) << r.dump();
        EXPECT_EQ(r["msg"], msg) << r.dump();
        EXPECT_TRUE(r["data"].is_null()) << r.dump();
    }
    static std::uint64_t userId(const std::string& admin, const std::string& name) {
        json r = post("/admin/user/list", {{"query", name}, {"pagenum", 1}, {"pagesize", 10}}, admin);
        // The names are compared in full, so the result does not depend on how loosely the query
        // matches. Only the first ten matches are looked at.
        for (const auto& u : r["data"]["users"])
            if (u["username"] == name) return u["id"].get<std::uint64_t>();
        ADD_FAILURE() << "no account " << name << ": " << r.dump();
        return 0;
    }

};

TEST_F(AccessE2E, FirstStartUsesTheConfiguredAdminPasswordWithoutPrintingIt) {
    // The announcement follows the opening of the port.
    for (int i = 0; i < 250 && server_->Stdout().find("first start: sign in as \"admin\"") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above ends on success or after 250 waits of 20 ms, about 5 seconds; this check
    // tells the two apart. It also comes before the searches for the password, which would prove
    // little on output still lacking the announcement.
    EXPECT_NE(server_->Stdout().find("first start: sign in as \"admin\""), std::string::npos) << server_->Stdout();
    EXPECT_EQ(server_->Stdout().find(kAccessAdminPassword), std::string::npos);
    EXPECT_EQ(server_->Stderr().find(kAccessAdminPassword), std::string::npos);

    // A wrong password and a sign-in as guest get the same code and message, so the answer does
    // not tell which of the two it was.
    expectRefused(post("/admin/login", {{"username", "admin"}, {"password", "804937"}}), 400, "errAuthAccount");
    expectRefused(post("/admin/login", {{"username", "guest"}, {"password", ""}}), 400, "errAuthAccount");
    const std::string admin = login("admin", kAccessAdminPassword);
    EXPECT_EQ(call("GET", "/admin/menu", admin)["code"], 0);
    EXPECT_EQ(post("/admin/user/list", {{"query", ""}, {"pagenum", 1}, {"pagesize", 10}}, admin)["code"], 0);
}

TEST_F(AccessE2E, LevelsGuestAndPasswordStamps) {
    const std::string admin = login("admin", kAccessAdminPassword);
    const json listRoot{{"rpath", "/"}, {"password", ""}};

    // The guest starts disabled: no token, no listing.
    expectRefused(post("/file/list", listRoot), 401, "errMustLogin");
    expectRefused(call("GET", "/admin/menu"), 401, "errMustLogin");
    // The update and enable routes find an account by id; 2 is the guest's.
    ASSERT_EQ(post("/admin/user/enable", {{"id", 2}, {"username", "guest"}, {"enable", true}}, admin)["code"], 0);
    EXPECT_EQ(post("/file/list", listRoot)["code"], 0);
    // Enabling the guest opens the file listing to requests without a token, but the menu still
    // asks for a sign-in.
    expectRefused(call("GET", "/admin/menu"), 401, "errMustLogin");
    // Returns the guest to the disabled state the test began with, and shows that the change
    // counts from the next request on.
    ASSERT_EQ(post("/admin/user/enable", {{"id", 2}, {"username", "guest"}, {"enable", false}}, admin)["code"], 0);
    expectRefused(post("/file/list", listRoot), 401, "errMustLogin");

    ASSERT_EQ(post("/admin/user/add", {{"username", "bob"}, {"password", "b0b"}, {"enable", true}}, admin)["code"], 0);
    const std::string bob = login("bob", "b0b");
    EXPECT_EQ(call("GET", "/admin/menu", bob)["data"].size(), 3u);
    EXPECT_EQ(post("/file/list", listRoot, bob)["code"], 0);
    // The code is 403 and not 401: bob is signed in, but his account lacks the right to list
    // users.
    expectRefused(post("/admin/user/list", {{"query", ""}, {"pagenum", 1}, {"pagesize", 10}}, bob), 403,
                  "no permission");
    // With the prefix the value counts as a broken token, not as a missing one, hence a message
    // other than errMustLogin.
    expectRefused(call("GET", "/admin/menu", "Bearer " + bob), 401, "errTokenInvalid");

    // Resetting one's own password keeps the token; an administrator's
    // change of it ends every earlier sign-in of that account only.
    ASSERT_EQ(post("/admin/user/reset_pwd", {{"password", "b0b2"}}, bob)["code"], 0);
    EXPECT_EQ(call("GET", "/admin/user/about", bob)["data"]["username"], "bob");
    const std::uint64_t bobId = userId(admin, "bob");
    ASSERT_EQ(post("/admin/user/update", {{"id", bobId}, {"username", "bob"}, {"password", "n3w"}, {"enable", true}},
                   admin)["code"],
              0);
    // This is the token that still worked after bob's own reset above, so the administrator's
    // update is what ended it.
    expectRefused(call("GET", "/admin/menu", bob), 401, "user status changed");
    EXPECT_EQ(call("GET", "/admin/menu", admin)["code"], 0);
    const std::string bobAgain = login("bob", "n3w");
    EXPECT_EQ(call("GET", "/admin/menu", bobAgain)["code"], 0);

    // Disabling ends the sign-in at once; on a strict route the missing
    // right is told first.
    ASSERT_EQ(post("/admin/user/enable", {{"id", bobId}, {"username", "bob"}, {"enable", false}}, admin)["code"], 0);
    // bobAgain was issued after the password change, so only the disabling can refuse it, and the
    // message differs from "user status changed".
    expectRefused(call("GET", "/admin/menu", bobAgain), 401, "user disabled");
    expectRefused(call("GET", "/admin/storage/list", bobAgain), 403, "no permission");
}

TEST_F(AccessE2E, FolderPasswordGuardsTheWholeSubtree) {
    // Must live as long as the mount is used, since the files are served from this directory.
    support::TempDir root;
    root.Write("private/sub/note.txt", "hello");
    const std::string admin = login("admin", kAccessAdminPassword);
    // The value of "extra" is itself JSON text inside a string, hence the inner dump().
    json mount = post("/admin/storage/mount",
                      {{"mount_path", "/disk"}, {"engine", "native"},
                       {"extra", json{{"root_path", root.Path().string()}}.dump()}},
                      admin);
    ASSERT_EQ(mount["code"], 0) << mount.dump();
    ASSERT_EQ(post("/admin/folder/add_setting", {{"folder", "/disk/private"}, {"password", "pw"}}, admin)["code"], 0);
    // The cases need an ordinary account, because an administrator is let in without the folder
    // password, as the last check shows.
    ASSERT_EQ(post("/admin/user/add", {{"username", "carol"}, {"password", "c"}, {"enable", true}}, admin)["code"], 0);
    const std::string carol = login("carol", "c");

    // One request by carol and the code it must get. The cases cover the folder itself, a folder
    // and a file below it, and the parent /disk, which stays open. The "PW" case shows that letter
    // case counts and that a trailing slash does not lift the guard.
    struct Case {
        const char* route;
        const char* path;
        const char* password;
        int code;
    } cases[] = {
        {"/file/list", "/disk/private", "", 403},
        {"/file/list", "/disk/private", "pw", 0},
        {"/file/list", "/disk/private/", "PW", 403},
        {"/file/list", "/disk/private/sub", "", 403},
        {"/file/list", "/disk/private/sub", "pw", 0},
        {"/file/get", "/disk/private/sub/note.txt", "", 403},
        {"/file/get", "/disk/private/sub/note.txt", "pw", 0},
        {"/file/list", "/disk", "", 0},
    };
    for (const auto& c : cases) {
        json r = post(c.route, {{"rpath", c.path}, {"password", c.password}}, carol);
        EXPECT_EQ(r["code"], c.code) << c.route << " " << c.path << ": " << r.dump();
        if (c.code == 403) {
            EXPECT_EQ(r["msg"], "errAccessPwd");
        }
    }
    // The same path and empty password that gave carol 403.
    EXPECT_EQ(post("/file/list", {{"rpath", "/disk/private/sub"}, {"password", ""}}, admin)["code"], 0);
}

}  // namespace
}  // namespace pellix
