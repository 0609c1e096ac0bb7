// The file endpoints and the public preferences over the real executable:
// request rules, listings of a mounted local directory, single entries with
// their download address, sub-folders, and folder passwords.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/api_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

class FileApiE2E : public ApiE2E {};

// Sorts the names so that expectations don't depend on the server's order. A list that is null, as
// for an empty folder, gives an empty vector.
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
            // Uses call and not post, because post would dump a JSON value, while these bodies,
            // "not json" among them, must arrive exactly as written.
            refused(call("POST", route, admin_, body), 400);
        }
    }
    refused(post("/file/subdir", {{"rpath", ""}}, admin_), 400);
    // The counterpart to the refusals: with both keys present as text, an empty password is
    // accepted, so each body above fails for its own flaw.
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
    // Looks for the one name and doesn't compare the whole root, since other tests of this suite
    // mount their directories on the same server.
    EXPECT_NE(std::find(mounts.begin(), mounts.end(), "tree"), mounts.end());

    json view = ok(post("/file/list", {{"rpath", "/tree"}, {"password", ""}}, admin_));
    // One level only: inner.txt and deep/file.bin show up through their top folders "sub" and
    // "other".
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
    // The five bytes of "hello".
    EXPECT_EQ(file["size"], 5);
    EXPECT_EQ(file["is_folder"], false);
    EXPECT_EQ(file["ptype"], 4);
    const std::string raw = file["raw_url"];
    const std::string prefix = server_->BaseUrl() + "/fd/tree/a.txt?sig=";
    // Compared up to "sig=", as the signature itself can't be foretold. The assertion is fatal
    // because the download below cuts the base URL's length off raw, and substr throws when the
    // text is shorter than that.
    ASSERT_EQ(raw.substr(0, prefix.size()), prefix) << raw;
    // Exactly one raw_url: the dump holds the key once.
    const std::string dumped = file.dump();
    EXPECT_EQ(dumped.find("\"raw_url\""), dumped.rfind("\"raw_url\"")) << dumped;
    // raw_url is a full address, while the client takes a path, so the server's own base URL is
    // cut off first.
    support::HttpResponse download = server_->Client().Get(raw.substr(server_->BaseUrl().size()));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "hello");

    // Sub-folders come as the data itself, not under a "list" key, and the file a.txt isn't among
    // them.
    EXPECT_EQ(names(ok(post("/file/subdir", {{"rpath", "/tree"}}, admin_))),
              (std::vector<std::string>{"other", "sub"}));
    // "sub" holds just a file, and no sub-folders means null here, not an empty array.
    EXPECT_TRUE(ok(post("/file/subdir", {{"rpath", "/tree/sub"}}, admin_)).is_null());

    // Outside every mount: an empty folder, and no single entry.
    EXPECT_TRUE(ok(post("/file/list", {{"rpath", "/nowhere"}, {"password", ""}}, admin_))["list"].is_null());
    // The two routes differ on an unknown path: listing succeeds with a null list, while asking
    // for an entry is refused.
    refused(post("/file/get", {{"rpath", "/nowhere/x"}, {"password", ""}}, admin_), 500, "dir not exist");
}

TEST_F(FileApiE2E, FolderPasswordGuardsListAndGetButNotSubdirOrAdmin) {
    support::TempDir dir;
    dir.Write("secret/deeper/x.txt", "x");
    mountLocal("/guarded", dir.Path().string());
    ok(post("/admin/folder/add_setting", {{"folder", "/guarded/secret"}, {"password", "pw"}}, admin_));
    // An ordinary account is needed for the refusals, since the administrator gets in without the
    // password, as the last check shows.
    const std::string dora = addAccount("dora", "d0ra");

    struct Case {
        const char* route;
        const char* password;
        int code;
    };
    // "PW" against the stored "pw" shows that case counts. The empty password for /file/get comes
    // after a successful listing, so a right password given once must not open the folder for the
    // account's next call.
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
    // The request carries no password at all, and the ordinary account still gets the folder's
    // name.
    EXPECT_EQ(names(ok(post("/file/subdir", {{"rpath", "/guarded/secret"}}, dora))),
              (std::vector<std::string>{"deeper"}));
    EXPECT_EQ(names(ok(post("/file/list", {{"rpath", "/guarded/secret"}, {"password", ""}}, admin_))["list"]),
              (std::vector<std::string>{"deeper"}));
}

// A setting saved with a trailing slash (or backslashes) guards the folder
// and shows its texts just as one saved in standard form.
TEST_F(FileApiE2E, FolderSettingsMatchInStandardForm) {
    support::TempDir dir;
    dir.Write("sub/inner.txt", "x");
    dir.Write("win/w.txt", "w");
    mountLocal("/local", dir.Path().string());
    // Two spellings to be brought to standard form: this one has a slash too many at its end, the
    // next lacks the leading slash and separates with a backslash.
    ok(post("/admin/folder/add_setting", {{"folder", "/local/sub/"}, {"password", "pw"}, {"topmd", "top"}}, admin_));
    ok(post("/admin/folder/add_setting", {{"folder", "local\\win"}, {"password", "w"}}, admin_));
    const std::string kim = addAccount("kim", "k1m");

    // The folder itself, the same with a trailing slash, and a path below it: the setting saved
    // for "/local/sub/" has to cover all three.
    for (const char* rpath : {"/local/sub", "/local/sub/", "/local/sub/inner.txt"}) {
        SCOPED_TRACE(rpath);
        refused(post("/file/list", {{"rpath", rpath}, {"password", ""}}, kim), 403, "errAccessPwd");
    }
    refused(post("/file/get", {{"rpath", "/local/win/w.txt"}, {"password", ""}}, kim), 403, "errAccessPwd");
    // With the password the listing also carries the header text, so the texts are found under the
    // standard form just as the password is.
    json view = ok(post("/file/list", {{"rpath", "/local/sub"}, {"password", "pw"}}, kim));
    EXPECT_EQ(view["topmd"], "top");
}

// A link is listed and served as its target; one leading out of the root is
// left out of the listing and still refused.
TEST_F(FileApiE2E, SymbolicLinksAreTheirTargets) {
    // The mount's root is a folder within dir, and outside is a separate directory, so links to it
    // really leave the root.
    support::TempDir dir, outside;
    dir.Write("root/real/inside.txt", "inside");
    dir.Write("root/data.bin", "0123456789");
    outside.Write("secret.txt", "secret");
    const std::string root = dir.Path().string() + "/root";
    std::filesystem::create_directory_symlink(root + "/real", root + "/dirlink");
    std::filesystem::create_symlink(root + "/data.bin", root + "/filelink");   // absolute, inside
    // A relative target is resolved from the directory that holds the link, not from the test's
    // working directory.
    std::filesystem::create_symlink("data.bin", root + "/rellink");           // relative
    std::filesystem::create_symlink(outside.Path().string() + "/secret.txt", root + "/escape");
    std::filesystem::create_directory_symlink(outside.Path().string(), root + "/escapedir");
    // Its target is never created; making a link doesn't need one.
    std::filesystem::create_symlink(root + "/nothing", root + "/dangling");
    mountLocal("/links", root);

    json list = ok(post("/file/list", {{"rpath", "/links"}, {"password", ""}}, admin_))["list"];
    // Five of the eight entries in root: besides the two links that lead outside, the dangling one
    // is left out too.
    EXPECT_EQ(names(list), (std::vector<std::string>{"data.bin", "dirlink", "filelink", "real", "rellink"}));
    for (const json& e : list) {
        if (e["name"] == "dirlink") {
            EXPECT_EQ(e["is_folder"], true);
        }
        if (e["name"] == "filelink" || e["name"] == "rellink") {
            // The ten digits of data.bin. The size of the link itself would be the length of its
            // target text, for rellink the 8 characters of "data.bin".
            EXPECT_EQ(e["size"], 10) << e.dump();
            EXPECT_EQ(e["is_folder"], false);
        }
    }
    EXPECT_EQ(names(ok(post("/file/list", {{"rpath", "/links/dirlink"}, {"password", ""}}, admin_))["list"]),
              (std::vector<std::string>{"inside.txt"}));
    // Fetches the content by the address that /file/get hands out, so both the lookup and the
    // download have to follow the link.
    auto download = [](const std::string& rpath) {
        json entry = ok(post("/file/get", {{"rpath", rpath}, {"password", ""}}, admin_));
        const std::string url = entry["raw_url"];
        return server_->Client().Get(url.substr(server_->BaseUrl().size())).body;
    };
    EXPECT_EQ(download("/links/filelink"), "0123456789");
    // Here the link is a folder in the middle of the path, and the file behind it is an ordinary
    // one.
    EXPECT_EQ(download("/links/dirlink/inside.txt"), "inside");
    // Absence from the listing isn't enough, because a client can still name the path. The two
    // routes word their refusals differently.
    refused(post("/file/get", {{"rpath", "/links/escape"}, {"password", ""}}, admin_), 500, "dir err");
    refused(post("/file/list", {{"rpath", "/links/escapedir"}, {"password", ""}}, admin_), 500,
            "path outside of the storage root");
}

TEST_F(FileApiE2E, PublicPreferencesNeedNoTokenAndComeInKeyOrder) {
    // The empty token sends no Authorization header.
    json prefs = ok(get("/preference", ""));
    ASSERT_TRUE(prefs.is_object()) << prefs.dump();
    std::vector<std::string> keys;
    for (auto it = prefs.begin(); it != prefs.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"global_sign", "sign_expiration", "site_domain", "site_favicon",
                                              "site_logo", "site_notice", "site_title"}));
    // The title of a fresh server: neither the setup nor a test of this suite sets another.
    EXPECT_EQ(prefs["site_title"], "Pellix");
}

}  // namespace
}  // namespace pellix::e2e
