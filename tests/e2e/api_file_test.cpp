// The file endpoints and the public preferences over the real executable:
// request rules, listings of a mounted local directory, single entries with
// their download address, sub-folders, and folder passwords.

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/api_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

class FileApiE2E : public ApiE2E {};

std::vector<std::string> names(const json& list) {
    std::vector<std::string> out;
    if (list.is_array()) {
        for (const json& e : list) out.push_back(e["name"]);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FileApiE2E, RequestRulesAreCode400) {
    const std::string routes[] = {"/file/list", "/file/get"};
    const std::string bad[] = {
        R"({"rpath":"/"})",                     // password key missing
        R"({"rpath":"/","password":null})",     // null is no password text
        R"({"rpath":"","password":""})",        // empty path
        R"({"rpath":"/","password":1})",        // wrong type
        R"(not json)",
    };
    for (const auto& route : routes) {
        for (const auto& body : bad) {
            SCOPED_TRACE(route + " " + body);
            refused(call("POST", route, admin_, body), 400);
        }
    }
    refused(post("/file/subdir", {{"rpath", ""}}, admin_), 400);
    EXPECT_EQ(call("POST", "/file/list", admin_, R"({"rpath":"/","password":""})")["code"], 0);
}

TEST_F(FileApiE2E, ListGetAndSubdirOfALocalMount) {
    support::TempDir dir;
    dir.Write("a.txt", "hello");
    dir.Write("sub/inner.txt", "x");
    dir.Write("other/deep/file.bin", "y");
    mountLocal("/tree", dir.Path().string());

    const std::vector<std::string> mounts =
        names(ok(post("/file/list", {{"rpath", "/"}, {"password", ""}}, admin_))["list"]);
    EXPECT_NE(std::find(mounts.begin(), mounts.end(), "tree"), mounts.end());

    json view = ok(post("/file/list", {{"rpath", "/tree"}, {"password", ""}}, admin_));
    EXPECT_EQ(names(view["list"]), (std::vector<std::string>{"a.txt", "other", "sub"})) << view.dump();
    EXPECT_EQ(view["topmd"], "");
    EXPECT_EQ(view["readme"], "");

    // The folder's header and readme texts come with its listing.
    ok(post("/admin/folder/add_setting", {{"folder", "/tree/sub"}, {"topmd", "# top"}, {"readme", "read me"}},
            admin_));
    view = ok(post("/file/list", {{"rpath", "/tree/sub"}, {"password", ""}}, admin_));
    EXPECT_EQ(view["topmd"], "# top");
    EXPECT_EQ(view["readme"], "read me");

    json file = ok(post("/file/get", {{"rpath", "/tree/a.txt"}, {"password", ""}}, admin_));
    EXPECT_EQ(file["name"], "a.txt");
    EXPECT_EQ(file["size"], 5);
    EXPECT_EQ(file["is_folder"], false);
    EXPECT_EQ(file["ptype"], 4);
    const std::string raw = file["raw_url"];
    const std::string prefix = server_->BaseUrl() + "/fd/tree/a.txt?sig=";
    ASSERT_EQ(raw.substr(0, prefix.size()), prefix) << raw;
    // Exactly one raw_url: the dump holds the key once.
    const std::string dumped = file.dump();
    EXPECT_EQ(dumped.find("\"raw_url\""), dumped.rfind("\"raw_url\"")) << dumped;
    support::HttpResponse download = server_->Client().Get(raw.substr(server_->BaseUrl().size()));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "hello");

    EXPECT_EQ(names(ok(post("/file/subdir", {{"rpath", "/tree"}}, admin_))),
              (std::vector<std::string>{"other", "sub"}));
    EXPECT_TRUE(ok(post("/file/subdir", {{"rpath", "/tree/sub"}}, admin_)).is_null());

    // Outside every mount: an empty folder, and no single entry.
    EXPECT_TRUE(ok(post("/file/list", {{"rpath", "/nowhere"}, {"password", ""}}, admin_))["list"].is_null());
    refused(post("/file/get", {{"rpath", "/nowhere/x"}, {"password", ""}}, admin_), 500, "dir not exist");
}

TEST_F(FileApiE2E, FolderPasswordGuardsListAndGetButNotSubdirOrAdmin) {
    support::TempDir dir;
    dir.Write("secret/deeper/x.txt", "x");
    mountLocal("/guarded", dir.Path().string());
    ok(post("/admin/folder/add_setting", {{"folder", "/guarded/secret"}, {"password", "pw"}}, admin_));
    const std::string dora = addAccount("dora", "d0ra");

    struct Case {
        const char* route;
        const char* password;
        int code;
    };
    const Case cases[] = {
        {"/file/list", "", 403}, {"/file/list", "PW", 403}, {"/file/list", "pw", 0},
        {"/file/get", "", 403},  {"/file/get", "pw", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " password=" + c.password);
        json r = post(c.route, {{"rpath", "/guarded/secret"}, {"password", c.password}}, dora);
        if (c.code == 0) {
            ok(r);
        } else {
            refused(r, c.code, "errAccessPwd");
        }
    }
    EXPECT_EQ(names(ok(post("/file/subdir", {{"rpath", "/guarded/secret"}}, dora))),
              (std::vector<std::string>{"deeper"}));
    EXPECT_EQ(names(ok(post("/file/list", {{"rpath", "/guarded/secret"}, {"password", ""}}, admin_))["list"]),
              (std::vector<std::string>{"deeper"}));
}

TEST_F(FileApiE2E, PublicPreferencesNeedNoTokenAndComeInKeyOrder) {
    json prefs = ok(get("/preference", ""));
    ASSERT_TRUE(prefs.is_object()) << prefs.dump();
    std::vector<std::string> keys;
    for (auto it = prefs.begin(); it != prefs.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"global_sign", "sign_expiration", "site_domain", "site_favicon",
                                              "site_logo", "site_notice", "site_title"}));
    EXPECT_EQ(prefs["site_title"], "Pellix");
}

}  // namespace
}  // namespace pellix::e2e
