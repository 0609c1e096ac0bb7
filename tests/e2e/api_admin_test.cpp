// Sign-in, the menu, one's own account, the administration of accounts,
// and the access level of every /admin route, over the real executable.

#include <string>
#include <vector>

#include "e2e/api_e2e.hpp"

namespace pellix::e2e {
namespace {

// Sends requests to the sign-in, account and menu endpoints as the administrator, as an ordinary
// account or with no token, and checks the code and mostly the text of each answer. Successful
// replies pass through ok, which yields their data for further checks, and expected failures
// through refused. Tests that need a second account add one under a name no other test uses and
// act with the token addAccount returns. Several checks follow a refused change with a request
// showing that nothing changed.
class AdminApiE2E : public ApiE2E {};

// Takes the top level only, in the order of the reply, so a comparison also fixes the order of the
// menu.
std::vector<std::string> menuNames(const json& menu) {
    std::vector<std::string> out;
    for (const json& m : menu) out.push_back(m["name"]);
    return out;
}

TEST_F(AdminApiE2E, SignIn) {
    refused(post("/admin/login", {{"username", "admin"}, {"password", "wrong"}}, ""), 400, "errAuthAccount");
    // An unknown name gets the same code and text as a wrong password.
    refused(post("/admin/login", {{"username", "nobody"}, {"password", kAdminPassword}}, ""), 400,
            "errAuthAccount");
    // The body breaks off inside the object, so it fails as unreadable input; only the code is
    // checked.
    refused(call("POST", "/admin/login", "", "{\"username\":"), 400);

    json signedIn = ok(post("/admin/login", {{"username", "admin"}, {"password", kAdminPassword}}, ""));
    EXPECT_EQ(signedIn["username"], "admin");
    // Uses the token just issued, since a reply that merely contains one would not prove that it
    // works.
    ok(get("/admin/menu", signedIn["token"]));
}

// A disabled account is told so at sign-in instead of getting a token that
// every later request refuses; an empty new password is refused.
TEST_F(AdminApiE2E, DisabledAccountsAndEmptyPasswordsAreRefused) {
    const std::string ivy = addAccount("ivy", "1vy");
    refused(post("/admin/user/reset_pwd", {{"password", ""}}, ivy), 500, "password must not be empty");
    // The old password still signs in, so the refused reset changed nothing.
    signIn("ivy", "1vy");
    ok(post("/admin/user/enable", {{"id", userId("ivy")}, {"username", "ivy"}, {"enable", false}}, admin_));
    // The password is right here, which is what earns the more telling text; the wrong one below
    // gets the general text although the account is just as disabled.
    refused(post("/admin/login", {{"username", "ivy"}, {"password", "1vy"}}, ""), 400, "user disabled");
    // Without the right password nothing tells that the account exists.
    refused(post("/admin/login", {{"username", "ivy"}, {"password", "x"}}, ""), 400, "errAuthAccount");
}

// Renaming or disabling the built-in administrator would leave no account
// that passes the administrator's check, for good.
TEST_F(AdminApiE2E, BuiltInAdministratorKeepsItsNameAndStaysEnabled) {
    const char* kept = "super user keeps its name and stays enabled";
    // Two separate attempts: this one changes the name, the next keeps the name and only switches
    // the account off.
    refused(post("/admin/user/update", {{"id", 1}, {"username", "root"}}, admin_), 500, kept);
    refused(post("/admin/user/update", {{"id", 1}, {"username", "admin"}, {"enable", false}}, admin_), 500, kept);
    ok(get("/admin/storage/list", admin_));  // still the administrator
    // Other fields of the built-in account stay editable, as long as name and enabled state are
    // sent unchanged.
    ok(post("/admin/user/update", {{"id", 1}, {"username", "admin"}, {"enable", true}, {"perm", 5}}, admin_));
    json me = ok(get("/admin/user/about", admin_));
    EXPECT_EQ(me["username"], "admin");
    EXPECT_EQ(me["perm"], 5);
    EXPECT_EQ(me["enable"], true);
    // The update sent no role, and the account still has its old one.
    EXPECT_EQ(me["role"], 1);
}

TEST_F(AdminApiE2E, MenuByAccountName) {
    json full = ok(get("/admin/menu", admin_));
    EXPECT_EQ(menuNames(full), (std::vector<std::string>{"home", "storage", "folder", "user", "site", "display",
                                                         "backup", "documentation", "cdhomepage"}));
    // Index 7 counts from zero in the list above, which is the documentation entry.
    EXPECT_EQ(full[7]["path"], kDocsUrl);
    EXPECT_EQ(full[7]["mtype"], 2);
    // Compares the whole object, so an added or missing member fails too, and children has to be
    // present as null.
    EXPECT_EQ(full[0], json::parse(R"({"name":"home","path":"/@admin/home","icon":"Postcard","mtype":0,
                                        "children":null})"));

    const std::string frank = addAccount("frank", "fr4nk");
    // An ordinary account gets three of the nine entries, in the same relative order.
    EXPECT_EQ(menuNames(ok(get("/admin/menu", frank))),
              (std::vector<std::string>{"home", "documentation", "cdhomepage"}));
    // A missing token and an unreadable one share the code 401 but differ in text.
    refused(get("/admin/menu", ""), 401, "errMustLogin");
    refused(get("/admin/menu", "not.a.token"), 401, "errTokenInvalid");
}

TEST_F(AdminApiE2E, OwnAccount) {
    json me = ok(get("/admin/user/about", admin_));
    EXPECT_EQ(me["username"], "admin");
    EXPECT_EQ(me["role"], 1);
    // The members must be absent altogether; an empty value would fail as well.
    for (const char* hidden : {"encrypt_pwd", "salt", "pwd_stamp"}) EXPECT_FALSE(me.contains(hidden)) << hidden;

    const std::string gina = addAccount("gina", "g1na");
    EXPECT_EQ(ok(get("/admin/user/about", gina))["username"], "gina");
    // Valid JSON, but an array where an object is expected, so it fails with 400, whereas an empty
    // password fails with 500.
    refused(call("POST", "/admin/user/reset_pwd", gina, "[]"), 400);
    ok(post("/admin/user/reset_pwd", {{"password", "g1na-new"}}, gina));
    ok(get("/admin/user/about", gina));  // the stamp stays: the token still works
    // Both halves of the change are checked: the old password stops working and the new one signs
    // in.
    refused(post("/admin/login", {{"username", "gina"}, {"password", "g1na"}}, ""), 400, "errAuthAccount");
    signIn("gina", "g1na-new");
}

TEST_F(AdminApiE2E, Accounts) {
    const std::string erin = addAccount("erin", "3rin");
    refused(post("/admin/user/add", {{"username", "erin"}, {"password", "x"}}, admin_), 500,
            "username already exist");
    // A missing name is refused with 400 as bad input, while the taken name above is refused with
    // 500.
    refused(post("/admin/user/add", {{"password", "x"}}, admin_), 400);
    const std::uint64_t id = userId("erin");

    // The query matches part of a name: "eri" finds erin.
    json page = ok(post("/admin/user/list", {{"query", "eri"}, {"pagenum", 1}, {"pagesize", 10}}, admin_));
    EXPECT_EQ(page["total"], 1);
    EXPECT_EQ(page["pagenum"], 1);
    ASSERT_EQ(page["users"].size(), 1u);
    EXPECT_EQ(page["users"][0]["username"], "erin");
    // The same endpoint takes form fields.
    page = ok(call("POST", "/admin/user/list", admin_, "query=&pagenum=1&pagesize=2",
                   "application/x-www-form-urlencoded"));
    // The page size limits the rows but not the total. The built-in administrator, guest and erin
    // make at least three accounts; the total is a lower bound because other tests may have added
    // more.
    EXPECT_EQ(page["users"].size(), 2u);
    EXPECT_GE(page["total"].get<int>(), 3);
    // A page size that is no number is refused instead of being replaced by a default.
    refused(call("POST", "/admin/user/list", admin_, "pagesize=ten", "application/x-www-form-urlencoded"), 400);

    // Enabling also takes form fields; a disabled account's token stops at once.
    const std::string form = "id=" + std::to_string(id) + "&username=erin&enable=false";
    ok(call("POST", "/admin/user/enable", admin_, form, "application/x-www-form-urlencoded"));
    // This token was issued while the account was enabled, so the account's state is checked on
    // requests and not just at sign-in.
    refused(get("/admin/menu", erin), 401, "user disabled");
    ok(post("/admin/user/enable", {{"id", id}, {"username", "erin"}, {"enable", true}}, admin_));
    // The same token works again, so disabling suspends it without revoking it.
    ok(get("/admin/menu", erin));
    // Only the id is sent; leaving out the name and the new state is bad input, not a request to
    // disable.
    refused(call("POST", "/admin/user/enable", admin_, "id=" + std::to_string(id),
                 "application/x-www-form-urlencoded"),
            400);
    refused(post("/admin/user/enable", {{"id", 1}, {"username", "admin"}, {"enable", false}}, admin_), 500,
            "super user cannot be disabled");

    ok(post("/admin/user/update", {{"id", id}, {"username", "erin2"}, {"enable", true}}, admin_));
    EXPECT_EQ(ok(post("/admin/user/list", {{"query", "erin2"}, {"pagenum", 1}, {"pagesize", 10}}, admin_))["total"],
              1);
    refused(post("/admin/user/update", {{"id", 999}, {"username", "zed"}}, admin_), 500, "record not found");

    // A decoded account needs its name, though deleting goes by id alone.
    refused(post("/admin/user/delete", {{"id", id}}, admin_), 400);
    // The refused deletion left the account in place, and the rename above kept its id.
    EXPECT_EQ(userId("erin2"), id);
    ok(post("/admin/user/delete", {{"id", id}, {"username", "any name"}}, admin_));
    // Because a query matches parts of names, "erin" would still find erin2; a total of 0
    // therefore shows that the account is gone.
    EXPECT_EQ(ok(post("/admin/user/list", {{"query", "erin"}, {"pagenum", 1}, {"pagesize", 10}}, admin_))["total"],
              0);
    refused(post("/admin/user/delete", {{"id", 2}, {"username", "guest"}}, admin_), 500,
            "default user cannot be deleted");
    refused(post("/admin/user/delete", {{"id", 999}, {"username", "x"}}, admin_), 500, "record not found");
}

// Every /admin route sits in the group its access level names: without a
// token they all refuse with 401, with another account's token the
// administrator's routes refuse with 403 before their handler runs.
TEST_F(AdminApiE2E, AccessLevelOfEveryAdminRoute) {
    const std::string hank = addAccount("hank", "h4nk");
    struct Route {
        const char* method;
        const char* path;
        bool adminOnly;
    };
    // Written by hand, so a new /admin route is covered only once it is added here with its level.
    const Route routes[] = {
        {"GET", "/admin/menu", false},
        {"GET", "/admin/user/about", false},
        {"POST", "/admin/user/reset_pwd", false},
        {"POST", "/admin/user/list", true},
        {"POST", "/admin/user/enable", true},
        {"POST", "/admin/user/add", true},
        {"POST", "/admin/user/update", true},
        {"POST", "/admin/user/delete", true},
        {"GET", "/admin/storage/list", true},
        {"POST", "/admin/storage/get", true},
        {"POST", "/admin/storage/mount", true},
        {"POST", "/admin/storage/update", true},
        {"POST", "/admin/storage/switch", true},
        {"POST", "/admin/storage/delete", true},
        {"GET", "/admin/storage/listname", true},
        {"GET", "/admin/storage/listform", true},
        {"GET", "/admin/folder/list_setting", true},
        {"POST", "/admin/folder/get_setting", true},
        {"POST", "/admin/folder/add_setting", true},
        {"POST", "/admin/folder/update_setting", true},
        {"POST", "/admin/folder/delete_setting", true},
        {"GET", "/admin/preference/display_get", true},
        {"POST", "/admin/preference/display_update", true},
        {"GET", "/admin/preference/site_get", true},
        {"POST", "/admin/preference/site_update", true},
    };
    // A body that would do harm if a handler ran.
    const std::string body = R"({"id":1,"username":"admin","mount_path":"/x","title":"hacked"})";
    for (const Route& r : routes) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        // The method is compared as a std::string because two char pointers would compare by
        // address. GET requests go without a body.
        refused(call(r.method, r.path, "", r.method == std::string("GET") ? "" : body), 401, "errMustLogin");
        if (r.adminOnly) {
            // Routes open to ordinary accounts are not tried with hank's token, as their handlers
            // would then run.
            refused(call(r.method, r.path, hank, r.method == std::string("GET") ? "" : body), 403, "no permission");
        }
    }
    // The body sent to site_update carried the title "hacked", so the unchanged title is evidence
    // that its handler did not run.
    EXPECT_EQ(ok(get("/preference", ""))["site_title"], "Pellix");
}

}  // namespace
}  // namespace pellix::e2e
