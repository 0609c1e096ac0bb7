// Folder passwords over every way into the tree: WebDAV, which has no
// password to give; symbolic links of a local storage that lead into a
// guarded folder; and download links given out for guarded files, which
// stop working once the password changes or goes.

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/dav_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

class FolderGuardE2E : public DavE2E {
protected:
    // /gd/secret is guarded; /gd/pub holds ways into it under other names.
    static void SetUpTestSuite() {
        DavE2E::SetUpTestSuite();
        dir_ = std::make_unique<support::TempDir>();
        dir_->Write("pub/readme.txt", "public");
        dir_->Write("secret/s.txt", "classified");
        dir_->Write("secret/inner/deep.txt", "deep");
        dir_->Write("vault/v.txt", "vaulted");
        const std::string root = dir_->Path().string();
        std::filesystem::create_directory_symlink("../secret", root + "/pub/to_secret");
        std::filesystem::create_directory_symlink(root + "/secret", root + "/pub/abs_secret");
        std::filesystem::create_symlink("../secret/s.txt", root + "/pub/s_link.txt");
        std::filesystem::create_directory_symlink("../vault", root + "/pub/to_vault");
        mountLocal("/gd", root);
        ok(post("/admin/preference/site_update",
                {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                 {"global_sign", false}, {"sign_expiration", 0}},
                admin_));
        ok(post("/admin/folder/add_setting", {{"folder", "/gd/secret"}, {"password", "pw"}}, admin_));
        ok(post("/admin/user/add", {{"username", "reader"}, {"password", "r3ad"}, {"enable", true}, {"perm", 32}},
                admin_));
        reader_ = signIn("reader", "r3ad");
    }
    static void TearDownTestSuite() {
        DavE2E::TearDownTestSuite();
        dir_.reset();
    }

    static support::HttpResponse fetch(const std::string& path) { return server_->Client().Get(path); }
    // The raw URL of a file as /file/get gives it, without the server's address.
    static std::string rawPath(const std::string& rpath, const std::string& password) {
        json data = ok(post("/file/get", {{"rpath", rpath}, {"password", password}}, reader_));
        const std::string url = data.value("raw_url", "");
        return url.substr(std::min(url.size(), server_->BaseUrl().size()));
    }
    static std::string propfind(const std::string& path, const std::string& depth, const std::string& user) {
        support::HttpResponse r = dav("PROPFIND", path, {{"Depth", depth}}, "", user,
                                      user == "admin" ? kAdminPassword : "r3ad");
        EXPECT_EQ(r.status, 207) << path << " " << r.body;
        return r.body;
    }
    static bool lists(const std::string& body, const std::string& href) {
        return body.find("<D:href>" + href + "</D:href>") != std::string::npos;
    }

    static inline std::unique_ptr<support::TempDir> dir_;
    static inline std::string reader_;
};

// A link is judged as the folder it reaches: the JSON API asks for that
// folder's password, and its files are served only through signed links.
TEST_F(FolderGuardE2E, LinksIntoAGuardedFolderAreGuardedToo) {
    struct Case {
        const char* route;
        const char* rpath;
    };
    const Case cases[] = {
        {"/file/list", "/gd/pub/to_secret"},     {"/file/list", "/gd/pub/abs_secret/inner"},
        {"/file/get", "/gd/pub/to_secret/s.txt"}, {"/file/get", "/gd/pub/s_link.txt"},
        {"/file/get", "/gd/pub/to_secret/inner/deep.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.rpath);
        refused(post(c.route, {{"rpath", c.rpath}, {"password", ""}}, reader_), 403, "errAccessPwd");
        refused(post(c.route, {{"rpath", c.rpath}, {"password", "wrong"}}, reader_), 403, "errAccessPwd");
        ok(post(c.route, {{"rpath", c.rpath}, {"password", "pw"}}, reader_));
    }
    // Unsigned downloads by any name of a guarded file are refused.
    for (const char* path : {"/fd/gd/pub/to_secret/s.txt", "/fd/gd/pub/s_link.txt", "/fd/gd/pub/abs_secret/s.txt"}) {
        support::HttpResponse r = fetch(path);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.body.find("classified"), std::string::npos) << path;
    }
    // With the password, the link is signed and serves the file.
    const std::string link = rawPath("/gd/pub/s_link.txt", "pw");
    EXPECT_NE(link.find("?sig="), std::string::npos) << link;
    EXPECT_EQ(fetch(link).body, "classified");
    // What lies outside the guarded folder is untouched.
    EXPECT_EQ(fetch("/fd/gd/pub/readme.txt").body, "public");
    EXPECT_EQ(rawPath("/gd/pub/readme.txt", ""), "/fd/gd/pub/readme.txt");
}

// WebDAV cannot give a folder password: for an account that would be asked
// for one, a guarded folder, everything below it and every link into it
// are refused and left out of listings. The administrator sees all.
TEST_F(FolderGuardE2E, WebdavClosesGuardedFoldersToAccountsThatNeedThePassword) {
    const std::vector<std::string> refusedReads = {
        "/dav/gd/secret",           "/dav/gd/secret/s.txt",         "/dav/gd/secret/inner/deep.txt",
        "/dav/gd/pub/to_secret/s.txt", "/dav/gd/pub/s_link.txt",    "/dav/gd/pub/abs_secret/",
    };
    for (const std::string& path : refusedReads) {
        for (const char* method : {"GET", "PROPFIND"}) {
            support::HttpResponse r = dav(method, path, {{"Depth", "1"}}, "", "reader", "r3ad");
            EXPECT_EQ(r.status, 403) << method << " " << path;
            EXPECT_EQ(r.body.find("classified"), std::string::npos) << method << " " << path;
            EXPECT_EQ(r.body.find("s.txt"), std::string::npos) << method << " " << path;
        }
    }
    // Writes into it, by its name or as a copy's destination, are refused
    // too, where the mirror directory would take them.
    writeFile("gd/pub/readme.txt", "public");
    writeFile("gd/secret/keep", "");
    writeFile("gd/pub/to_secret/keep", "");
    EXPECT_EQ(dav("PUT", "/dav/gd/secret/new.txt", {}, "x", "reader", "r3ad").status, 403);
    EXPECT_EQ(dav("COPY", "/dav/gd/pub/readme.txt", {{"Destination", "/dav/gd/pub/to_secret/c.txt"}}, "", "reader",
                  "r3ad")
                  .status,
              403);
    EXPECT_FALSE(exists("gd/secret/new.txt"));
    EXPECT_FALSE(exists("gd/pub/to_secret/c.txt"));

    const std::string shallow = propfind("/dav/gd/pub/", "1", "reader");
    EXPECT_TRUE(lists(shallow, "/dav/gd/pub/readme.txt")) << shallow;
    for (const char* hidden : {"/dav/gd/pub/to_secret/", "/dav/gd/pub/abs_secret/", "/dav/gd/pub/s_link.txt"}) {
        EXPECT_FALSE(lists(shallow, hidden)) << hidden;
    }
    // A whole-tree walk enters each folder once, by the first way it meets
    // it: vault by the link to it, which pub lists before the tree's vault.
    const std::string deep = propfind("/dav/gd/", "infinity", "reader");
    EXPECT_TRUE(lists(deep, "/dav/gd/pub/readme.txt")) << deep;
    EXPECT_TRUE(lists(deep, "/dav/gd/pub/to_vault/v.txt")) << deep;
    EXPECT_TRUE(lists(deep, "/dav/gd/vault/")) << deep;
    EXPECT_EQ(deep.find("secret"), std::string::npos) << deep;
    EXPECT_EQ(deep.find("s.txt"), std::string::npos) << deep;

    EXPECT_EQ(dav("GET", "/dav/gd/pub/to_secret/s.txt").body, "classified");
    const std::string all = propfind("/dav/gd/", "infinity", "admin");
    EXPECT_TRUE(lists(all, "/dav/gd/pub/abs_secret/inner/deep.txt")) << all;
    EXPECT_TRUE(lists(all, "/dav/gd/pub/s_link.txt")) << all;
}

// A link given out for a guarded file carries what guarded it: a new
// password, or none, and the link is refused; a link from the new password
// works.
TEST_F(FolderGuardE2E, LinksStopWorkingWhenTheFolderPasswordChangesOrGoes) {
    ok(post("/admin/folder/add_setting", {{"folder", "/gd/vault"}, {"password", "one"}}, admin_));
    std::uint64_t id = 0;
    for (const json& f : ok(get("/admin/folder/list_setting", admin_))) {
        if (f["folder"] == "/gd/vault") id = f["id"];
    }
    ASSERT_NE(id, 0u);
    const std::string direct = rawPath("/gd/vault/v.txt", "one");
    const std::string viaLink = rawPath("/gd/pub/to_vault/v.txt", "one");
    EXPECT_EQ(fetch(direct).body, "vaulted");
    EXPECT_EQ(fetch(viaLink).body, "vaulted");

    ok(post("/admin/folder/update_setting", {{"id", id}, {"folder", "/gd/vault"}, {"password", "two"}}, admin_));
    EXPECT_EQ(fetch(direct).status, 403);
    EXPECT_EQ(fetch(viaLink).status, 403);
    const std::string renewed = rawPath("/gd/vault/v.txt", "two");
    EXPECT_EQ(fetch(renewed).body, "vaulted");

    ok(post("/admin/folder/delete_setting", {{"id", id}}, admin_));
    for (const std::string& link : {direct, viaLink, renewed}) {
        support::HttpResponse r = fetch(link);
        EXPECT_EQ(r.status, 403) << link;
        EXPECT_EQ(r.body.find("vaulted"), std::string::npos) << link;
    }
    // The folder is open now: its files are served unsigned.
    EXPECT_EQ(fetch("/fd/gd/vault/v.txt").body, "vaulted");
}

}  // namespace
}  // namespace pellix::e2e
