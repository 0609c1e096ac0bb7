// The server under a sub-path behind a real nginx that passes the path on
// unchanged: every address the server writes (the start page's files, API
// answers, redirects, WebDAV hrefs) must lead back through the proxy, and
// the addresses clients send (Destination, If) are read below the base.

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e.hpp"
#include "support/nginx_proxy.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace pellix {
namespace {

using nlohmann::json;

constexpr const char* kBasePathAdminPassword = "e2e-base-admin";
// Asks for an exclusive write lock, under which a PUT without the lock's token must fail.
constexpr const char* kLockBody =
    R"(<?xml version="1.0" encoding="utf-8"?><D:lockinfo xmlns:D="DAV:"><D:lockscope><D:exclusive/></D:lockscope>)"
    R"(<D:locktype><D:write/></D:locktype></D:lockinfo>)";

// Keeps one server, one nginx in front of it and one directory of files for the whole suite.
// Requests made through send, post and dav pass the proxy; tests that need the server alone build
// their own client from its base URL. Paths given to send and dav must include "/pellix", while
// post adds it. Files made over WebDAV stay for later tests, so each test uses names of its own.
class BasePathE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Written with a trailing slash: the server takes it as "/pellix".
        server_ = std::make_unique<support::Pellix>(support::PellixOptions{
            .set = {{"secure", "admin_password", kBasePathAdminPassword}, {"server", "base_path", "pellix/"}}});
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        // The proxy needs the port the server is listening on, so it can start only after it.
        proxy_ = std::make_unique<support::NginxProxy>("/pellix/", server_->Port());
        ASSERT_TRUE(proxy_->Started()) << proxy_->ErrorLog();
        files_ = std::make_unique<support::TempDir>();
        files_->Write("a.txt", "hello");
        files_->Write("sub/b.txt", "inner");
        // The directory has to exist before the mount at "/" below, since a native storage with a
        // missing root is refused.
        std::filesystem::create_directories(server_->Dir() + "/mnt");

        // post sends admin_ as it stands: still empty for this sign-in, then the token for every
        // later call.
        admin_ = ok(post("/admin/login", {{"username", "admin"}, {"password", kBasePathAdminPassword}}))["token"];
        ok(post("/admin/storage/mount",
                {{"mount_path", "/local"}, {"engine", "native"}, {"extra", json{{"root_path", files_->Path()}}.dump()}}));
        // WebDAV writes only where the tree shows the mirror directory.
        const std::string mirror = server_->Dir() + "/mnt";
        // A file put at /dav/x therefore lands in mnt/x of the server's directory, where the tests
        // read it back from disk.
        ok(post("/admin/storage/mount",
                {{"mount_path", "/"}, {"engine", "native"}, {"extra", json{{"root_path", mirror}}.dump()}}));
    }
    static void TearDownTestSuite() {
        // Taken down in reverse order of use: first the proxy that forwards to the server, then
        // the server, then the files it serves.
        proxy_.reset();
        server_.reset();
        files_.reset();
    }

    // Through the proxy, as a browser or WebDAV client would.
    static support::HttpResponse send(const std::string& method, const std::string& path,
                                      support::HeaderList headers = {}, const std::string& body = "") {
        support::HttpClient client(proxy_->BaseUrl());
        return client.Do({.method = method, .path = path, .headers = std::move(headers), .body = body});
    }
    static json post(const std::string& path, const json& body) {
        auto r = send("POST", "/pellix" + path, {{"Content-Type", "application/json"}, {"Authorization", admin_}},
                      body.dump());
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        return json::parse(r.body, nullptr, false);
    }
    static json ok(const json& envelope) {
        EXPECT_EQ(envelope["code"], 0) << envelope.dump();
        return envelope["data"];
    }
    static support::HttpResponse dav(const std::string& method, const std::string& path,
                                     support::HeaderList headers = {}, const std::string& body = "") {
        // WebDAV signs in with Basic credentials, not with the token the JSON API takes. The
        // header list is this function's own copy, so adding to it leaves the caller's alone.
        headers.emplace_back("Authorization",
                             "Basic " + util::EncodeBase64(std::string("admin:") + kBasePathAdminPassword, util::Base64::Standard));
        return send(method, path, std::move(headers), body);
    }
    // Scheme, host and port without the base path. Tests put it before a path to build a full
    // address, and cut its length off a full address to get the path.
    static std::string origin() { return proxy_->BaseUrl(); }

    static inline std::unique_ptr<support::Pellix> server_;
    static inline std::unique_ptr<support::NginxProxy> proxy_;
    static inline std::unique_ptr<support::TempDir> files_;
    static inline std::string admin_;
};

TEST_F(BasePathE2E, TheStartPageNamesItsFilesBelowTheBaseAndTheyAreServed) {
    // The base itself, a folder of the tree and a page of the client all answer with the same
    // start page.
    for (const char* path : {"/pellix/", "/pellix/local/sub", "/pellix/@admin/login"}) {
        auto page = send("GET", path);
        ASSERT_EQ(page.status, 200) << path;
        EXPECT_NE(page.body.find(R"(<meta name="pellix-base" content="/pellix">)"), std::string::npos) << page.body;
        // The pattern starts at the equals sign, so it catches src and href alike.
        EXPECT_EQ(page.body.find(R"(="/dist/)"), std::string::npos) << "an address outside the base: " << page.body;
    }
    // Kept in a variable because the match results point into this string.
    const std::string page = send("GET", "/pellix/").body;
    std::smatch script;
    // The script's file name is read from the page and not fixed here. The raw string needs its
    // own delimiter, as the pattern contains a closing parenthesis followed by a quote, which
    // would end a plain one.
    ASSERT_TRUE(std::regex_search(page, script, std::regex(R"re(<script[^>]*\bsrc="(/pellix/dist/js/[^"]+)")re")));
    auto js = send("GET", script[1].str());
    EXPECT_EQ(js.status, 200);
    // 7776000 seconds are 90 days.
    EXPECT_EQ(js.Header("Cache-Control"), "public, max-age=7776000");
    EXPECT_EQ(send("GET", "/pellix/dist/favicon.ico").status, 200);
    EXPECT_EQ(send("GET", "/pellix/dist/doc/README.md").status, 200);
}

TEST_F(BasePathE2E, ListingAndDownloadLinksLeadBackThroughTheProxy) {
    json list = ok(post("/file/list", {{"rpath", "/local"}, {"password", ""}}));
    ASSERT_TRUE(list["list"].is_array()) << list.dump();
    // a.txt and the folder sub; b.txt lies one level deeper.
    EXPECT_EQ(list["list"].size(), 2u) << list.dump();

    json got = ok(post("/file/get", {{"rpath", "/local/sub/b.txt"}, {"password", ""}}));
    const std::string url = got["raw_url"];
    // Compared by its start, because more may follow the path, such as a signature.
    ASSERT_TRUE(url.starts_with(origin() + "/pellix/fd/local/sub/b.txt")) << url;
    auto file = send("GET", url.substr(origin().size()));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "inner");
}

TEST_F(BasePathE2E, RedirectsStayBelowTheBase) {
    struct Case {
        std::string path, location;
    } cases[] = {
        {"/pellix/admin/menu/?x=1", "/pellix/admin/menu?x=1"},  // the router's trailing slash
        {"/pellix/dist/img", "/pellix/dist/img/"},              // a folder of the client's files
    };
    // One redirect drops a slash and the other adds one. The first must also keep its query.
    // Location is a path without a host, so a client resolves it against the proxy it came
    // through.
    for (const auto& c : cases) {
        auto r = send("GET", c.path);
        EXPECT_EQ(r.status, 301) << c.path;
        EXPECT_EQ(r.Header("Location"), c.location) << c.path;
    }
    // Straight to the server: the base without its slash.
    support::HttpClient direct(server_->BaseUrl());
    // The proxy is set up for "/pellix/" with the slash, so going around it makes sure that the
    // redirect is the server's own.
    auto bare = direct.Get("/pellix");
    EXPECT_EQ(bare.status, 301);
    EXPECT_EQ(bare.Header("Location"), "/pellix/");
}

TEST_F(BasePathE2E, WebdavHrefsDestinationsAndIfTagsAreBelowTheBase) {
    // Depth 1 asks for the folder and its direct children. Folders carry a slash at the end of
    // their href and files don't.
    auto listing = dav("PROPFIND", "/pellix/dav/local/", {{"Depth", "1"}});
    ASSERT_EQ(listing.status, 207) << listing.body;
    EXPECT_NE(listing.body.find("<D:href>/pellix/dav/local/</D:href>"), std::string::npos) << listing.body;
    EXPECT_NE(listing.body.find("<D:href>/pellix/dav/local/a.txt</D:href>"), std::string::npos) << listing.body;
    EXPECT_NE(listing.body.find("<D:href>/pellix/dav/local/sub/</D:href>"), std::string::npos) << listing.body;
    EXPECT_EQ(listing.body.find("<D:href>/dav"), std::string::npos) << listing.body;

    ASSERT_EQ(dav("PUT", "/pellix/dav/from.txt", {}, "copied").status, 201);
    // The destination names the proxy's host and port, which are not those the server listens on.
    auto copy = dav("COPY", "/pellix/dav/from.txt", {{"Destination", origin() + "/pellix/dav/to.txt"}});
    EXPECT_EQ(copy.status, 201) << copy.body;
    EXPECT_EQ(server_->ReadFile("mnt/to.txt"), "copied");
    // A destination outside the base is no WebDAV address of this server.
    EXPECT_EQ(dav("COPY", "/pellix/dav/from.txt", {{"Destination", origin() + "/dav/other.txt"}}).status, 404);

    // locked.txt doesn't exist yet, and locking a free name creates it, hence 201. The 60 seconds
    // keep the lock alive through the PUTs that follow.
    auto lock = dav("LOCK", "/pellix/dav/locked.txt", {{"Timeout", "Second-60"}}, kLockBody);
    ASSERT_EQ(lock.status, 201) << lock.body;
    // The header's value already has its angle brackets, so it goes between the parentheses of an
    // If header unchanged.
    const std::string token = lock.Header("Lock-Token");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(dav("PUT", "/pellix/dav/locked.txt", {}, "no token").status, 423);
    // The token is right, but the address before it lies outside the base: the answer is 404, not
    // the 423 of a missing token.
    EXPECT_EQ(dav("PUT", "/pellix/dav/locked.txt", {{"If", "<" + origin() + "/dav/locked.txt> (" + token + ")"}}, "x")
                  .status,
              404);
    auto put = dav("PUT", "/pellix/dav/locked.txt", {{"If", "<" + origin() + "/pellix/dav/locked.txt> (" + token + ")"}},
                   "with token");
    // Either code will do: 201 if the PUT counts as creating the file, 204 if it replaces what the
    // lock left there.
    EXPECT_TRUE(put.status == 201 || put.status == 204) << put.status << " " << put.body;
    EXPECT_EQ(server_->ReadFile("mnt/locked.txt"), "with token");
}

TEST_F(BasePathE2E, NothingOutsideTheBaseIsServed) {
    support::HttpClient direct(server_->BaseUrl());
    // "/pellixx" begins with the same letters as the base but is another folder, so the base must
    // match as a whole path segment.
    for (const char* path : {"/", "/preference", "/dist/favicon.ico", "/dav/", "/pellixx/preference"}) {
        auto r = direct.Get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "404 page not found") << path;
    }
    // The same address below the base is answered, so the 404s above come from the path alone.
    EXPECT_EQ(direct.Get("/pellix/preference").status, 200);
    // The request log names paths as the client sent them; a line is
    // written once its answer has left, so it may trail the answer a little.
    std::string log;
    // Waits for the line of the last request, with at most 99 pauses of 20 ms, about two seconds.
    // The first read comes without a pause, and each round reads the whole file again.
    for (int i = 0; i < 100 && log.find("\"/pellix/preference\"") == std::string::npos; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = server_->ReadFile("runtime/logs/run.log");
    }
    EXPECT_NE(log.find("GET      \"/pellix/preference\""), std::string::npos) << log;
    // This request was made before the one the loop waits for, and its line must show the refused
    // path unchanged.
    EXPECT_NE(log.find("GET      \"/pellixx/preference\""), std::string::npos) << log;
}

}  // namespace
}  // namespace pellix
