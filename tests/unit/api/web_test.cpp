/*
 * Checks the built-in web client from its embedded files up to the answers the router gives. The
 * fixture opens a database in a scratch folder, registers routes in the program's order and sends
 * requests through the real router, so the fallback page, static folders and icon are seen as a
 * browser would see them. Site settings live in that database, and the page follows them only
 * after UpdateHtml has run. The FileSet tests need none of this and work on the set alone.
 */
#include "api/web.hpp"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/webfs.hpp"
#include "http/router.hpp"
#include "logic/preferences.hpp"
#include "model/db.hpp"
#include "support/memory_http.hpp"
#include "support/scratch_dir.hpp"

namespace pellix {
namespace {

class WebTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The database must be open before the default preferences can be checked, and both must
        // succeed or the test stops here.
        ASSERT_TRUE(model::OpenDb(dir_ / "data.db").has_value());
        ASSERT_TRUE(logic::checkDefaultPreference().has_value());
        // The route set-up in the order the program uses: the icon first,
        // some API route, the web client last.
        router_.GET("/dist/favicon.ico", {api::Favicon});
        router_.POST("/file/list", {[](http::Context& c) { c.String(200, "application/json", "{}"); }});
        // EmbedWeb is given a callback for its fallback handler, which here becomes the router's
        // answer to requests that match no route.
        api::EmbedWeb(router_, [this](http::HandlersChain h) { router_.NoRoute(std::move(h)); });
        ASSERT_FALSE(router_.BuildError());
    }
    // Runs before the fixture's members are destroyed, so the database is closed before its
    // scratch folder goes away.
    void TearDown() override { model::CloseDb(); }

    support::MemoryWriter call(std::string method, std::string target,
                               std::vector<std::pair<std::string, std::string>> headers = {}) {
        support::MemoryExchange ex(std::move(method), std::move(target));
        for (auto& [k, v] : headers) ex.request.headers.Add(k, v);
        router_.ServeHTTP(ex.request, ex.writer);
        (void)ex.writer.WriteHead();
        // The exchange ends with this call, so the caller gets a writer of its own by value.
        return ex.writer;
    }

    // The settings are stored first and the page is rebuilt after, since the other order would
    // build it from the old title. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    static void setSite(std::string title, std::string favicon) {
        ASSERT_TRUE(logic::UpdateSite({title, "", favicon, "", "", true, 0}).has_value());
        api::UpdateHtml();
    }

    testing::ScratchDir dir_;
    http::Router router_;
};

// Every asset the page names is in the set, and the layout is the one the
// server relies on.
TEST(EmbeddedFiles, LayoutMatchesThePage) {
    const api::FileSet& files = api::EmbeddedFiles();
    auto page = files.Open("dist/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<title>Pellix</title>"), std::string::npos);
    // Looks for an empty div or main with the id "app". The \1 makes the closing tag match the
    // opening one.
    EXPECT_TRUE(std::regex_search(std::string(*page), std::regex(R"(<(div|main)[^>]*\bid="app"[^>]*></\1>)")));
    auto icon = files.Open("dist/favicon.ico");
    ASSERT_TRUE(icon);
    // The length is given because the literal begins with a NUL. Without it the view would be
    // empty, and every file starts with an empty prefix.
    EXPECT_TRUE(icon->starts_with(std::string_view("\0\0\1\0", 4))) << "not an ICO file";

    const std::string text(*page);
    // Captures the path after /dist/, so src="/dist/js/x.js" yields js/x.js. The "re" delimiter is
    // needed because the pattern itself contains )" and would end a plain raw string.
    const std::regex ref(R"re((?:src|href)="/dist/((?:js|css|img)/[^"]+)")re");
    int scripts = 0, styles = 0;
    // The iterator points into text, which is why the page was copied to a named string that
    // outlives the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), ref); it != std::sregex_iterator(); ++it) {
        const std::string path = (*it)[1];
        EXPECT_TRUE(files.Open("dist/" + path)) << path << " is named by index.html but not built in";
        scripts += path.starts_with("js/");
        styles += path.starts_with("css/");
    }
    // Without these minimums, a page whose links no longer fit the pattern would pass with nothing
    // checked.
    EXPECT_GE(scripts, 1);
    EXPECT_GE(styles, 1);
    for (const char* folder : {"dist/css", "dist/js", "dist/img"}) EXPECT_TRUE(files.IsDir(folder)) << folder;
}

TEST(FileSet, SubOpenList) {
    // The paths are given unsorted, and folders exist only as prefixes of them. Listings must come
    // out sorted, one level deep, with a slash after each folder.
    api::FileSet set({{"dist/js/b.js", "B"}, {"dist/index.html", "I"}, {"dist/js/a.js", "A"},
                      {"dist/js/map/a.js.map", "M"}, {"distx/other", "X"}});
    auto dist = set.Sub("dist");
    ASSERT_TRUE(dist);
    EXPECT_EQ(dist->Open("index.html"), "I");
    EXPECT_FALSE(dist->Open("js"));
    EXPECT_FALSE(dist->Open("other")) << "a sibling with a longer name is not inside";
    EXPECT_EQ(dist->List("js"), (std::vector<std::string>{"a.js", "b.js", "map/"}));
    EXPECT_EQ(dist->List(""), (std::vector<std::string>{"index.html", "js/"}));
    EXPECT_TRUE(dist->IsDir("js/map"));
    EXPECT_FALSE(dist->IsDir("js/a.js"));
    // A folder that no path begins with cannot be taken as a subset.
    EXPECT_FALSE(set.Sub("css"));
}

// A known path with the wrong method counts as unrouted too: only POST is registered for
// /file/list, so GET receives the page with 200 and not an error.
TEST_F(WebTest, PathsWithoutRouteGetThePage) {
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/"}, {"GET", "/some/folder"}, {"POST", "/file/nothing"}, {"GET", "/file/list"},
             {"DELETE", "/admin/login"}, {"GET", "/dist/index.html"}}) {
        SCOPED_TRACE(method + " " + path);
        auto w = call(method, path);
        EXPECT_EQ(w.status, 200);
        EXPECT_EQ(w.Get("Content-Type"), "text/html;charset=utf-8");
        EXPECT_NE(w.body.find("<title>Pellix</title>"), std::string::npos);
        EXPECT_NE(w.body.find("id=\"app\""), std::string::npos);
        EXPECT_FALSE(w.sent.Has("Cache-Control"));
    }
    // A route registered before the web client keeps its own answer.
    EXPECT_EQ(call("POST", "/file/list").body, "{}");
}

TEST_F(WebTest, TitleFollowsTheSiteSettings) {
    // The title holds all three characters that must be escaped in HTML text, so a raw copy into
    // the page would fail.
    setSite("Family <Files> & more", "");
    auto w = call("GET", "/anything");
    EXPECT_NE(w.body.find("<title>Family &lt;Files&gt; &amp; more</title>"), std::string::npos) << w.body;
    // The new title must replace the built-in one, not stand beside it.
    EXPECT_EQ(w.body.find("<title>Pellix</title>"), std::string::npos);

    // An empty title brings the built-in one back.
    setSite("", "");
    EXPECT_NE(call("GET", "/anything").body.find("<title>Pellix</title>"), std::string::npos);
}

TEST_F(WebTest, StaticFolders) {
    const api::FileSet& files = api::EmbeddedFiles();
    const std::vector<std::string> scripts = files.List("dist/js");
    ASSERT_FALSE(scripts.empty());
    // The name is taken from the set itself, so the test does not depend on what the scripts are
    // called.
    const std::string script = scripts.front();
    const std::string bytes(*files.Open("dist/js/" + script));

    auto w = call("GET", "/dist/js/" + script);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, bytes);
    EXPECT_EQ(w.Get("Content-Type"), "text/javascript; charset=utf-8");
    // The age is in seconds: 90 days of 86400 make 7776000.
    EXPECT_EQ(w.Get("Cache-Control"), "public, max-age=7776000");

    w = call("GET", "/dist/js/" + script, {{"Range", "bytes=0-9"}});
    EXPECT_EQ(w.status, 206);
    EXPECT_EQ(w.body, bytes.substr(0, 10));

    // HEAD reports the length of the full script but sends no bytes.
    w = call("HEAD", "/dist/js/" + script);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.Get("Content-Length"), std::to_string(bytes.size()));
    EXPECT_TRUE(w.body.empty());

    // The folder itself: a listing of its files.
    w = call("GET", "/dist/js/");
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.Get("Content-Type"), "text/html; charset=utf-8");
    for (const std::string& name : scripts) EXPECT_NE(w.body.find(">" + name + "</a>"), std::string::npos) << name;
    EXPECT_EQ(w.Get("Cache-Control"), "public, max-age=7776000");

    // A name that is not there: the page, with the cache header.
    for (const char* missing : {"/dist/js/nothing.js", "/dist/css/../index.html", "/dist/img/a/b/c.png"}) {
        // The ".." path shows that it is not resolved to /dist/index.html first, because that
        // address gets the page without a cache header.
        SCOPED_TRACE(missing);
        w = call("GET", missing);
        EXPECT_EQ(w.status, 200);
        EXPECT_EQ(w.Get("Content-Type"), "text/html;charset=utf-8");
        EXPECT_NE(w.body.find("id=\"app\""), std::string::npos);
        EXPECT_EQ(w.Get("Cache-Control"), "public, max-age=7776000");
    }

    // A file asked as a folder is sent to its own name.
    w = call("GET", "/dist/js/" + script + "/");
    // The redirect drops the trailing slash and keeps the rest of the path.
    EXPECT_EQ(w.status, 301);
    EXPECT_EQ(w.Get("Location"), "/dist/js/" + script);
}

TEST_F(WebTest, FaviconFromTheBuildOrRedirected) {
    const std::string icon(*api::EmbeddedFiles().Open("dist/favicon.ico"));
    auto w = call("GET", "/dist/favicon.ico");
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, icon);
    EXPECT_EQ(w.Get("Content-Type"), "image/x-icon");
    EXPECT_EQ(w.Get("Cache-Control"), "public, max-age=7776000");

    // A configured icon address wins over the built-in file. The redirect is temporary and carries
    // no cache header, so browsers are not told to keep it when the setting changes.
    setSite("", "https://cdn.example/fav.png");
    w = call("GET", "/dist/favicon.ico");
    EXPECT_EQ(w.status, 302);
    EXPECT_EQ(w.Get("Location"), "https://cdn.example/fav.png");
    EXPECT_FALSE(w.sent.Has("Cache-Control"));
    EXPECT_TRUE(w.body.empty());
}

TEST_F(WebTest, FaviconPrefersTheFileOnDisk) {
    // The icon on disk is looked up relative to the working directory, so the test moves into the
    // scratch folder. That directory belongs to the whole process, so it is put back before any
    // check and before the folder is removed.
    const auto cwd = std::filesystem::current_path();
    dir_.Write("app/web/dist/favicon.ico", "disk icon");
    std::filesystem::current_path(dir_.Path());
    auto w = call("GET", "/dist/favicon.ico");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "disk icon");
    EXPECT_EQ(w.Get("Cache-Control"), "public, max-age=7776000");
}

}  // namespace
}  // namespace pellix
