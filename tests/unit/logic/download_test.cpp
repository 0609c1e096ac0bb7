/*
 * Checks the links GetStorageFile hands out and what ProxyFile makes of the paths in them. Tests
 * of signed links first store site settings, since the shape of a link depends on them, then take
 * the raw URL apart into host, /fd prefix, escaped path and signature. ProxyFile answers with a
 * variant, which the tests read as a local file, a redirect or a refusal with status and text.
 * Paths under /c and /n belong to engines that count their calls; a test must mount them before it
 * asks for a path below them.
 */
#include "logic/download.hpp"


#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "conf/conf.hpp"
#include "engines/native/native.hpp"
#include "http/request.hpp"
#include "logic/preferences.hpp"
#include "sign/sign.hpp"
#include "unit/logic/download_fixture.hpp"
#include "util/json.hpp"

namespace pellix::logic {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

using testing::pattern;

class DownloadTest : public testing::DocsFixture {
protected:
    // Stores a whole SiteSettings record, so the members not set here go back to their defaults on
    // each call. A failed ASSERT leaves only this helper; the calling test goes on.
    static void setSigning(bool on, std::int64_t hours, std::string domain = "") {
        SiteSettings s;
        s.Domain = std::move(domain);
        s.GlobalSign = on;
        s.SignExpiration = hours;
        ASSERT_TRUE(UpdateSite(s));
    }

    // Takes the host first although SiteOrigin wants the scheme first, so a test can give the host
    // alone: request("h") means http and h.
    static SiteOrigin request(std::string_view host = "files.test:8080", std::string_view scheme = "http") {
        return SiteOrigin{scheme, host};
    }

    // The plain-text refusal ProxyFile decides on, or {0, ""} for none.
    static DownloadRefusal refusal(const std::string& path) {
        Download d = ProxyFile(path);
        // get_if gives null when the variant holds a file or a redirect, so both come out as
        // status 0, which no expected refusal uses.
        if (auto* r = std::get_if<DownloadRefusal>(&d)) return *r;
        return {0, ""};
    }

};

TEST_F(DownloadTest, RawUrlFollowsSigningAndHost) {
    const std::string hex32 = "[0-9a-f]{32}";
    struct Case {
        bool sign;
        std::int64_t hours;
        std::string domain;
        std::string scheme, host;
        std::string prefix;  // the raw URL before "?sig="
        std::string sigPattern;  // empty: no query part
    };
    // A configured domain takes the place of scheme and host, but /fd stays in front of the path.
    // With 0 hours the signature is the 32 hex digits alone; with 24 hours ten digits of expiry
    // time follow them.
    const Case cases[] = {
        {false, 0, "", "http", "files.test:8080", "http://files.test:8080/fd/docs/a.txt", ""},
        {true, 0, "", "http", "files.test:8080", "http://files.test:8080/fd/docs/a.txt", hex32},
        {true, 0, "", "https", "h", "https://h/fd/docs/a.txt", hex32},
        {true, 0, "https://dl.example", "http", "h", "https://dl.example/fd/docs/a.txt", hex32},
        {true, 24, "", "http", "h", "http://h/fd/docs/a.txt", hex32 + "[0-9]{10}"},
    };
    for (const Case& c : cases) {
        setSigning(c.sign, c.hours, c.domain);
        auto got = GetStorageFile(request(c.host, c.scheme), "/docs/a.txt");
        ASSERT_TRUE(got) << got.error().text;
        const std::string& url = got->RawUrl;
        if (c.sigPattern.empty()) {
            EXPECT_EQ(url, c.prefix);
            continue;
        }
        ASSERT_TRUE(url.starts_with(c.prefix + "?sig=")) << url;
        // The 5 skips "?sig=", which leaves the bare signature.
        const std::string sig = url.substr(c.prefix.size() + 5);
        EXPECT_TRUE(std::regex_match(sig, std::regex(c.sigPattern))) << sig;
        // The signature covers the storage path without the /fd prefix, so the path checked here
        // is the one that was asked for.
        EXPECT_TRUE(sign::Check("/docs/a.txt", sig, true));
        if (c.hours > 0) {
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            // The expiry starts behind the 32 hex digits and counts Unix seconds. The tolerance of
            // 5 seconds covers the time that passes between signing and reading the clock.
            const std::int64_t expiry = std::stoll(sig.substr(32));
            EXPECT_NEAR(static_cast<double>(expiry), static_cast<double>(now + 24 * 3600), 5.0);
        }
    }
}

TEST_F(DownloadTest, EntryMembersPreviewKindAndOneRawUrlKey) {
    setSigning(true, 0);
    auto file = GetStorageFile(request(), "/docs/a.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->File.Name, "a.txt");
    EXPECT_EQ(file->File.Size, 5);
    EXPECT_FALSE(file->File.IsFolder);
    EXPECT_EQ(file->File.Ptype, kPreviewText);
    EXPECT_TRUE(file->File.FileId.empty());

    const util::Json j = msg::ToJson(*file);
    int rawKeys = 0;
    // A match adds 1 and any other key 0, so the sum is the number of raw_url keys at the top
    // level.
    for (const auto& [k, v] : j.items()) rawKeys += k == "raw_url";
    EXPECT_EQ(rawKeys, 1);
    EXPECT_EQ(j["raw_url"], file->RawUrl);

    auto folder = GetStorageFile(request(), "/docs/sub");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->File.IsFolder);
    EXPECT_EQ(folder->File.Ptype, kPreviewFolder);
    // A folder gets no link, even though signing is on.
    EXPECT_EQ(folder->RawUrl, "");

    auto outside = GetStorageFile(request(), "/nowhere/a.txt");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().text, "dir not exist");
}

TEST_F(DownloadTest, CachedEngineEntryKeepsTheEngineLink) {
    mountCounting("/c");
    auto got = GetStorageFile(request(), "/c/dir/f.txt");
    ASSERT_TRUE(got) << got.error().text;
    // The engine's own link is passed on as it is, without the request's host, the /fd prefix or a
    // signature.
    EXPECT_EQ(got->RawUrl, "https://cdn.example/id:/c/dir/f.txt");
}

// Names that would end the path early or start an escape must still lead
// back to the file: the decoded request path is the path the link signs.
TEST_F(DownloadTest, RawUrlOfAwkwardNamesDecodesToTheSignedPath) {
    setSigning(true, 0);
    // In p%41.txt the percent sign itself must be escaped: left alone, %41 would decode to A and
    // the link would lead to pA.txt.
    const std::string names[] = {"q?x.txt", "h#x.txt", "p%41.txt", "s p.txt", "\xe6\x96\x87.txt"};
    for (const std::string& name : names) {
        dir.Write("root/docs/" + name, "x");
        const std::string path = "/docs/" + name;
        auto got = GetStorageFile(request("h"), path);
        ASSERT_TRUE(got) << name << ": " << got.error().text;
        const std::string& url = got->RawUrl;
        // The first ? has to be the one that opens the query. If the ? of q?x.txt were left as it
        // is, the path would end at /docs/q.
        const auto q = url.find('?');
        ASSERT_NE(q, std::string::npos) << url;
        EXPECT_EQ(url.find('#'), std::string::npos) << url;
        EXPECT_EQ(url.find(' '), std::string::npos) << url;
        const std::string urlPath = url.substr(std::string("http://h/fd").size(), q - std::string("http://h/fd").size());
        EXPECT_EQ(http::PercentDecode(urlPath), path) << url;
        EXPECT_TRUE(sign::Check(http::PercentDecode(urlPath), url.substr(q + 5), true)) << url;
        // Closes the circle: the path decoded from the link must open the same file it was made
        // for.
        Download d = ProxyFile(http::PercentDecode(urlPath));
        ASSERT_TRUE(std::holds_alternative<DownloadFile>(d)) << name;
        EXPECT_EQ(std::get<DownloadFile>(d).name, name);
    }
    // A path sent without its leading "/" still gives a link to the file.
    auto rel = GetStorageFile(request("h"), "docs/a.txt");
    ASSERT_TRUE(rel);
    EXPECT_TRUE(rel->RawUrl.starts_with("http://h/fd/docs/a.txt?sig=")) << rel->RawUrl;
}

TEST_F(DownloadTest, ErrorAnswers) {
    mountCounting("/c");
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    // Paths are cleaned before the lookup: nowhere//y/../x.txt loses the empty part and the ..
    // step, gains a leading slash and is reported as /nowhere/x.txt. Paths outside the mounts and
    // local folders answer 400, while a missing local file and the failures under /c answer 500.
    const Case cases[] = {
        {"/nowhere/x.txt", 400, "no such file:/nowhere/x.txt"},
        {"nowhere//y/../x.txt", 400, "no such file:/nowhere/x.txt"},
        // Local paths stay out of the answers.
        {"/docs/sub", 400, "no such file:/docs/sub"},
        {"/docs", 400, "no such file:/docs"},
        {"/docs/missing.txt", 500, "open file error:open /docs/missing.txt: no such file or directory"},
        {"/c/dir/sub", 500, "link file error:<nil>"},
        {"/c/dir/missing", 500, "link file error:no such file: /c/dir/missing"},
        {"/c/broken/f.txt", 500, "link file error:listing failed"},
        {"/c", 500, "link file error:dir err"},
    };
    for (const Case& k : cases) {
        const DownloadRefusal r = refusal(k.path);
        EXPECT_EQ(r.status, k.status) << k.path;
        EXPECT_EQ(r.text, k.body) << k.path;
    }
}

TEST_F(DownloadTest, RemoteEnginesRedirectAndReuseTheCachedLink) {
    auto c = mountCounting("/c");
    auto nc = mountCounting("/n", true);
    auto redirectOf = [](const std::string& path) {
        Download d = ProxyFile(path);
        auto* r = std::get_if<DownloadRedirect>(&d);
        return r ? r->url : std::string("(no redirect)");
    };
    // Asks twice for the same file; the count of 1 below shows that the second answer came from
    // the cache.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(redirectOf("/c/dir/f.txt"), "https://cdn.example/id:/c/dir/f.txt");
    EXPECT_EQ(c->links.load(), 1);

    // Without the cache the engine gets the path alone.
    EXPECT_EQ(redirectOf("/n//dir/f.txt"), "https://cdn.example/");
    // With caching off, the path goes to the engine without a listing of its folder first.
    EXPECT_EQ(nc->lists.load(), 0);
}

}  // namespace
}  // namespace pellix::logic
