// The web client as the real executable serves it: the start page for paths
// without a route, the static folders under /dist/, and the site icon.

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include "support/e2e.hpp"

namespace pellix {
namespace {

// The comparison is exact, and this value has no space after the semicolon, while the script and
// README types checked below do have one.
constexpr const char* kPageType = "text/html;charset=utf-8";
// 7776000 seconds is 90 days (90 * 86400).
constexpr const char* kLongCache = "public, max-age=7776000";
// Used twice: Options() puts it into the server's configuration and SiteSettingsReachPageAndIcon
// signs in with it, so both have to stay the same value.
constexpr const char* kWebAdminPassword = "e2e-web-admin";

// Inflates a whole gzip body in steps of 16 KiB. Adding 16 to the window bits makes zlib expect a
// gzip header and trailer instead of the zlib ones. The loop runs while inflate reports progress;
// input that is cut short ends it with an error code instead of Z_STREAM_END, which fails the
// check at the end but still returns what was decoded.
std::string gunzip(const std::string& in) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    std::string out;
    char buf[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so a last step that fills 100 bytes appends 100
        // and not the whole buffer.
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

// The helpers are static and reach the server through the static server_, so what a test changes
// on it is still there for a later user of the same server. A test that alters settings has to put
// them back.
class WebE2E : public support::SharedServer<WebE2E> {
public:
    // The defaults in RenderConfig have no such key, so it is appended to their [secure] section.
    static support::PellixOptions Options() { return {.set = {{"secure", "admin_password", kWebAdminPassword}}}; }

protected:
    static support::HttpResponse get(std::string path, support::HeaderList headers = {}) {
        return server_->Client().Get(std::move(path), std::move(headers));
    }

    // The first script the start page loads, as "/dist/js/<name>".
    static std::string pageScript() {
        // The name is taken from the served HTML, so the tests hold whatever the script file is
        // called.
        const std::string page = get("/").body;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(page, m, std::regex(R"re(<script[^>]*\bsrc="(/dist/js/[^"]+)")re"))) << page;
        // EXPECT doesn't leave the function, so a failed match still has to give the callers a
        // well-formed path.
        return m.size() > 1 ? m[1].str() : "/dist/js/none.js";
    }

    // Leaves the title and the cache header to the callers, because both differ between the cases:
    // the title follows the site settings, and names missing under the static folders get the long
    // cache.
    static void expectStartPage(const support::HttpResponse& r) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("Content-Type"), kPageType);
        EXPECT_NE(r.body.find("id=\"app\""), std::string::npos);
    }

};

TEST_F(WebE2E, PathsWithoutRouteGetTheStartPage) {
    auto client = server_->Client();
    // Four methods times five paths, less the one skipped pair, makes 19 requests over one client.
    for (const char* method : {"GET", "POST", "DELETE", "PUT"}) {
        for (const char* path : {"/", "/some/deep/folder", "/file/nothing", "/admin/login", "/dist/index.html"}) {
            SCOPED_TRACE(std::string(method) + " " + path);
            // POST /admin/login has a route of its own.
            if (std::string(method) == "POST" && std::string(path) == "/admin/login") continue;
            support::HttpResponse r = client.Do({.method = method, .path = path, .body = "{}"});
            ASSERT_TRUE(r.Ok()) << r.error;
            expectStartPage(r);
            EXPECT_NE(r.body.find("<title>Pellix</title>"), std::string::npos);
            // /dist/index.html counts here as a path without a route: it gets the page without the
            // cache header, unlike missing names under /dist/js/, /dist/css/ and /dist/img/.
            EXPECT_FALSE(r.HasHeader("Cache-Control"));
        }
    }
}

// The directives of a Content-Security-Policy value, by name.
std::map<std::string, std::string> policyDirectives(const std::string& policy) {
    std::map<std::string, std::string> out;
    std::istringstream in(policy);
    // Splits at semicolons, then at white space: "script-src 'self'; img-src 'self' data:" gives
    // script-src the value "'self'" and img-src the value "'self' data:". Runs of spaces shrink to
    // one, so the values can be compared as text.
    for (std::string item; std::getline(in, item, ';');) {
        std::istringstream words(item);
        std::string name, value, word;
        words >> name;
        while (words >> word) value += (value.empty() ? "" : " ") + word;
        // A trailing semicolon leaves an item without words, which is dropped; a directive without
        // sources is kept with an empty value.
        if (!name.empty()) out[name] = value;
    }
    return out;
}

// The page runs scripts of its own origin only and can't be framed or
// re-based elsewhere; the client's files are never sniffed; answers that
// are not the client's carry none of it.
TEST_F(WebE2E, ClientAnswersCarrySecurityHeaders) {
    // Besides the start page proper, this takes a path with encoded angle brackets, a script that
    // doesn't exist and a folder listing, as all of them must carry the same headers.
    for (const char* path : {"/", "/local/some%3Cimg%3E.mp3", "/dist/js/nothing.js", "/dist/js/"}) {
        SCOPED_TRACE(path);
        support::HttpResponse r = get(path);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(r.Header("Referrer-Policy"), "same-origin");
        const auto policy = policyDirectives(r.Header("Content-Security-Policy"));
        for (const auto& [name, value] : {std::pair{"script-src", "'self'"}, std::pair{"object-src", "'none'"},
                                          std::pair{"base-uri", "'self'"}, std::pair{"frame-ancestors", "'self'"}}) {
            // at() throws on a missing key, so the directive has to be there before its value is
            // compared. The comparison is with the full value: one more source in script-src fails
            // it.
            ASSERT_TRUE(policy.contains(name)) << name;
            EXPECT_EQ(policy.at(name), value) << name;
        }
        // No way for a script into the page but a file of the site.
        for (const auto& [name, value] : policy) {
            EXPECT_EQ(value.find("unsafe-eval"), std::string::npos) << name;
            // Browsers fall back to default-src for scripts when script-src is absent, so both are
            // held to this. Other directives, such as one for styles, may allow inline content
            // without failing here.
            if (name == "script-src" || name == "default-src") {
                EXPECT_EQ(value.find("unsafe-inline"), std::string::npos) << name;
            }
        }
    }
    // Existing files get the nosniff header but no policy, in contrast to the pages above.
    for (const std::string& path : {pageScript(), std::string("/dist/doc/README.md"), std::string("/dist/favicon.ico")}) {
        SCOPED_TRACE(path);
        support::HttpResponse r = get(path);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
        EXPECT_FALSE(r.HasHeader("Content-Security-Policy"));
    }
    support::HttpResponse json = server_->Client().Get("/preference");
    ASSERT_EQ(json.status, 200);
    EXPECT_FALSE(json.HasHeader("Content-Security-Policy"));
    EXPECT_FALSE(json.HasHeader("Referrer-Policy"));
}

TEST_F(WebE2E, StaticFoldersWithCacheHeaderAndRanges) {
    const std::string script = pageScript();
    support::HttpResponse r = get(script);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(r.Header("Cache-Control"), kLongCache);
    EXPECT_EQ(r.Header("Accept-Ranges"), "bytes");
    const std::string bytes = r.body;
    // Guarantees that the range 2-11 below lies inside the file, so that a short script isn't
    // mistaken for a range error.
    ASSERT_GT(bytes.size(), 20u);

    // Both ends of a byte range are inclusive: 2-11 is ten bytes, hence substr(2, 10).
    r = get(script, {{"Range", "bytes=2-11"}});
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, bytes.substr(2, 10));
    EXPECT_EQ(r.Header("Content-Range"), "bytes 2-11/" + std::to_string(bytes.size()));

    // The first two and the last two bytes. Two ranges come back as one multipart body, and
    // Content-Length has to count its boundaries and part headers too.
    r = get(script, {{"Range", "bytes=0-1,-2"}});
    EXPECT_EQ(r.status, 206);
    EXPECT_NE(r.Header("Content-Type").find("multipart/byteranges; boundary="), std::string::npos);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));

    // Starts past the end as long as the script has at most 999999 bytes; a larger one would turn
    // this into a satisfiable range. The 416 answer names the real size after the asterisk.
    r = get(script, {{"Range", "bytes=999999-"}});
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(r.Header("Content-Range"), "bytes */" + std::to_string(bytes.size()));

    // HEAD announces the size that GET would send, but sends no body.
    r = server_->Client().Do({.method = "HEAD", .path = script});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_TRUE(r.body.empty());

    // The folder: a plain listing that names the script.
    r = get("/dist/js/");
    EXPECT_EQ(r.status, 200);
    // Cuts the folder off the path, so "/dist/js/app.js" is looked up in the listing as "app.js".
    EXPECT_NE(r.body.find(script.substr(std::string("/dist/js/").size())), std::string::npos) << r.body;
    EXPECT_EQ(r.Header("Cache-Control"), kLongCache);

    // Unknown names under the folders: the start page, with the cache header.
    for (const char* missing : {"/dist/js/nothing.js", "/dist/css/nothing.css", "/dist/img/none.png"}) {
        SCOPED_TRACE(missing);
        r = get(missing);
        expectStartPage(r);
        EXPECT_EQ(r.Header("Cache-Control"), kLongCache);
    }
}

// Fetches the script once without Accept-Encoding as the reference, then compares the answer for
// each header value with it.
TEST_F(WebE2E, ScriptsGoCompressedWhenTheBrowserTakesThem) {
    const std::string script = pageScript();
    const support::HttpResponse plain = get(script);
    ASSERT_EQ(plain.status, 200);
    EXPECT_FALSE(plain.HasHeader("Content-Encoding"));
    // Present on the plain answer as well, since a shared cache needs it to keep the codings
    // apart.
    EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");

    struct Case {
        const char* accept;
        const char* coding;  // "" for the plain file
    };
    // The cases fix the choice: br wins when both are accepted, "*" admits br, names match in any
    // letter case, and a weight of zero refuses a coding however many decimals it has. With
    // nothing usable left, the plain file goes out.
    for (const Case& c : {Case{"gzip, deflate, br", "br"}, Case{"gzip", "gzip"}, Case{"GZIP;q=0.5", "gzip"},
                          Case{"*", "br"}, Case{"br;q=0, gzip;q=0.000", ""}, Case{"deflate", ""},
                          Case{"identity", ""}}) {
        SCOPED_TRACE(c.accept);
        support::HttpResponse r = get(script, {{"Accept-Encoding", c.accept}});
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("Content-Encoding"), c.coding);
        EXPECT_EQ(r.Header("Content-Type"), "text/javascript; charset=utf-8");
        EXPECT_EQ(r.Header("Cache-Control"), kLongCache);
        EXPECT_EQ(r.Header("Vary"), "Accept-Encoding");
        // The length is that of the coded body as sent, not of the plain file.
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
        const std::string_view coding = c.coding;
        if (coding == "gzip") {
            EXPECT_EQ(gunzip(r.body), plain.body);
        } else if (coding == "br") {
            // There is no brotli decoder here, so only the size is checked: a script of 100000
            // bytes has to arrive in fewer than 50000.
            EXPECT_LT(r.body.size(), plain.body.size() / 2);
        } else {
            EXPECT_EQ(r.body, plain.body);
        }
    }

    // A range is a range of the plain file.
    support::HttpResponse r = get(script, {{"Accept-Encoding", "gzip, br"}, {"Range", "bytes=0-9"}});
    EXPECT_EQ(r.status, 206);
    EXPECT_FALSE(r.HasHeader("Content-Encoding"));
    EXPECT_EQ(r.body, plain.body.substr(0, 10));
}

TEST_F(WebE2E, ReadmeServedForTheDocumentationPage) {
    support::HttpResponse r = get("/dist/doc/README.md");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "text/markdown; charset=utf-8");
    EXPECT_TRUE(r.body.starts_with("# Pellix")) << r.body.substr(0, 40);
    EXPECT_FALSE(r.HasHeader("Cache-Control"));
}

TEST_F(WebE2E, SiteSettingsReachPageAndIcon) {
    support::HttpResponse icon = get("/dist/favicon.ico");
    ASSERT_EQ(icon.status, 200);
    // The explicit length is needed because the text begins with a zero byte; as a plain C string
    // it would be empty, and every body starts with an empty string.
    EXPECT_TRUE(icon.body.starts_with(std::string_view("\0\0\1\0", 4))) << "not an ICO file";
    EXPECT_EQ(icon.Header("Cache-Control"), kLongCache);

    auto client = server_->Client();
    support::HttpResponse login = client.Post(
        "/admin/login", nlohmann::json{{"username", "admin"}, {"password", kWebAdminPassword}}.dump());
    ASSERT_EQ(login.status, 200);
    const auto answer = nlohmann::json::parse(login.body);
    ASSERT_EQ(answer["code"], 0) << login.body;
    const std::string token = answer["data"]["token"];

    // Sends the full set of site fields each time and varies only title and icon. The ASSERT
    // inside leaves just the lambda, so after a failed update the test goes on to its page checks.
    auto updateSite = [&](const std::string& title, const std::string& favicon) {
        support::HttpResponse r = client.Post("/admin/preference/site_update",
                                              nlohmann::json{{"title", title},
                                                             {"logo", ""},
                                                             {"favicon", favicon},
                                                             {"domain", ""},
                                                             {"notice", ""},
                                                             {"global_sign", true},
                                                             {"sign_expiration", 0}}
                                                  .dump(),
                                              "application/json", {{"Authorization", token}});
        ASSERT_EQ(nlohmann::json::parse(r.body)["code"], 0) << r.body;
    };

    // Both changes must show on the next request, without a restart: the title in the page and the
    // icon as a redirect to the given address.
    updateSite("Our Files", "https://cdn.example/icon.png");
    support::HttpResponse page = get("/somewhere");
    expectStartPage(page);
    EXPECT_NE(page.body.find("<title>Our Files</title>"), std::string::npos);
    icon = get("/dist/favicon.ico");
    EXPECT_EQ(icon.status, 302);
    EXPECT_EQ(icon.Header("Location"), "https://cdn.example/icon.png");
    EXPECT_FALSE(icon.HasHeader("Cache-Control"));

    // Empty values bring back the default title and the icon file. This also leaves the server
    // with the title that PathsWithoutRouteGetTheStartPage looks for.
    updateSite("", "");
    EXPECT_NE(get("/somewhere").body.find("<title>Pellix</title>"), std::string::npos);
    EXPECT_EQ(get("/dist/favicon.ico").status, 200);
}

}  // namespace
}  // namespace pellix
