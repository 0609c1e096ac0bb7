#include "logic/download.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "conf/conf.hpp"
#include "engines/native/native.hpp"
#include "http/fileserve.hpp"
#include "http/request.hpp"
#include "logic/preferences.hpp"
#include "sign/sign.hpp"
#include "support/memory_http.hpp"
#include "unit/logic/storages_fixture.hpp"
#include "util/json.hpp"

namespace pellix::logic {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The shared in-memory writer, with a HEAD flag and a short accessor.
struct Recorder : support::MemoryWriter {
    explicit Recorder(bool head) { isHead = head; }
    std::string H(std::string_view name) const { return Get(name); }
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

int openFds() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
    return n;
}

class DownloadTest : public testing::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        conf::AppConf.Secure.SignKey = "test-sign-key";
        ASSERT_TRUE(checkDefaultPreference());
        root = dir / "root";
        dir.Write("root/docs/a.txt", "hello");
        dir.Write("root/docs/big.bin", pattern(40000));
        dir.Mkdir("root/docs/sub");
        model::Storage r;
        r.MountPath = "/docs";
        r.Engine = "native";
        r.Extra = util::DumpJson(util::Json{{"root_path", root + "/docs"}});
        r.Status = "work";
        ASSERT_TRUE(initStorage(native::New(), r));
    }

    static void setSigning(bool on, std::int64_t hours, std::string domain = "") {
        SiteSettings s;
        s.Domain = std::move(domain);
        s.GlobalSign = on;
        s.SignExpiration = hours;
        ASSERT_TRUE(UpdateSite(s));
    }

    static http::Request request(Fields headers = {{"Host", "files.test:8080"}}) {
        http::Request req;
        req.method = "POST";
        for (const auto& [k, v] : headers) req.headers.Add(k, v);
        return req;
    }

    // Runs ProxyFile with preset response headers (as WebDAV sets an ETag).
    static Recorder proxy(const std::string& path, Fields reqHeaders = {}, std::string method = "GET",
                          Fields preset = {}) {
        http::Request req;
        req.method = std::move(method);
        req.path = "/fd" + path;
        for (const auto& [k, v] : reqHeaders) req.headers.Add(k, v);
        Recorder w(req.method == "HEAD");
        for (const auto& [k, v] : preset) w.headers.Set(k, v);
        http::Context c(req, w);
        ProxyFile(c, path);
        return w;
    }

    std::string root;
};

TEST_F(DownloadTest, RawUrlFollowsSigningAndHost) {
    const std::string hex32 = "[0-9a-f]{32}";
    struct Case {
        bool sign;
        std::int64_t hours;
        std::string domain;
        Fields headers;
        std::string prefix;  // the raw URL before "?sig="
        std::string sigPattern;  // empty: no query part
    };
    const Case cases[] = {
        {false, 0, "", {{"Host", "files.test:8080"}}, "http://files.test:8080/fd/docs/a.txt", ""},
        {true, 0, "", {{"Host", "files.test:8080"}}, "http://files.test:8080/fd/docs/a.txt", hex32},
        {true, 0, "", {{"Host", "h"}, {"X-Forwarded-Proto", "https"}}, "https://h/fd/docs/a.txt", hex32},
        {true, 0, "https://dl.example", {{"Host", "h"}}, "https://dl.example/fd/docs/a.txt", hex32},
        {true, 24, "", {{"Host", "h"}}, "http://h/fd/docs/a.txt", hex32 + "[0-9]{10}"},
    };
    for (const Case& c : cases) {
        setSigning(c.sign, c.hours, c.domain);
        auto got = GetStorageFile(request(c.headers), "/docs/a.txt");
        ASSERT_TRUE(got) << got.error().text;
        const std::string& url = got->RawUrl;
        if (c.sigPattern.empty()) {
            EXPECT_EQ(url, c.prefix);
            continue;
        }
        ASSERT_TRUE(url.starts_with(c.prefix + "?sig=")) << url;
        const std::string sig = url.substr(c.prefix.size() + 5);
        EXPECT_TRUE(std::regex_match(sig, std::regex(c.sigPattern))) << sig;
        EXPECT_TRUE(sign::Check("/docs/a.txt", sig, true));
        if (c.hours > 0) {
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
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
    for (const auto& [k, v] : j.items()) rawKeys += k == "raw_url";
    EXPECT_EQ(rawKeys, 1);
    EXPECT_EQ(j["raw_url"], file->RawUrl);

    auto folder = GetStorageFile(request(), "/docs/sub");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->File.IsFolder);
    EXPECT_EQ(folder->File.Ptype, kPreviewFolder);
    EXPECT_EQ(folder->RawUrl, "");

    auto outside = GetStorageFile(request(), "/nowhere/a.txt");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().text, "dir not exist");
}

TEST_F(DownloadTest, CachedEngineEntryKeepsTheEngineLink) {
    mountCounting("/c");
    auto got = GetStorageFile(request(), "/c/dir/f.txt");
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->RawUrl, "https://cdn.example/id:/c/dir/f.txt");
}

// Names that would end the path early or start an escape must still lead
// back to the file: the decoded request path is the path the link signs.
TEST_F(DownloadTest, RawUrlOfAwkwardNamesDecodesToTheSignedPath) {
    setSigning(true, 0);
    const std::string names[] = {"q?x.txt", "h#x.txt", "p%41.txt", "s p.txt", "\xe6\x96\x87.txt"};
    for (const std::string& name : names) {
        dir.Write("root/docs/" + name, "x");
        const std::string path = "/docs/" + name;
        auto got = GetStorageFile(request({{"Host", "h"}}), path);
        ASSERT_TRUE(got) << name << ": " << got.error().text;
        const std::string& url = got->RawUrl;
        const auto q = url.find('?');
        ASSERT_NE(q, std::string::npos) << url;
        EXPECT_EQ(url.find('#'), std::string::npos) << url;
        EXPECT_EQ(url.find(' '), std::string::npos) << url;
        const std::string urlPath = url.substr(std::string("http://h/fd").size(), q - std::string("http://h/fd").size());
        EXPECT_EQ(http::PercentDecode(urlPath), path) << url;
        EXPECT_TRUE(sign::Check(http::PercentDecode(urlPath), url.substr(q + 5), true)) << url;
        EXPECT_EQ(proxy(http::PercentDecode(urlPath)).body, "x") << name;
    }
    // A path sent without its leading "/" still gives a link to the file.
    auto rel = GetStorageFile(request({{"Host", "h"}}), "docs/a.txt");
    ASSERT_TRUE(rel);
    EXPECT_TRUE(rel->RawUrl.starts_with("http://h/fd/docs/a.txt?sig=")) << rel->RawUrl;
}

TEST_F(DownloadTest, ServesLocalFileAsAttachmentWithRangesAndConditions) {
    // Large enough that the whole goes by sendfile while short ranges are
    // read with the head.
    const std::string data = pattern(40000);
    struct stat st {};
    ASSERT_EQ(::stat((root + "/docs/big.bin").c_str(), &st), 0);
    const std::string lastModified = http::FormatHTTPDate(st.st_mtim.tv_sec);

    Recorder whole = proxy("/docs/big.bin");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, data);
    EXPECT_EQ(whole.H("Content-Length"), "40000");
    EXPECT_EQ(whole.H("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.H("Last-Modified"), lastModified);
    EXPECT_EQ(whole.H("Content-Type"), "application/octet-stream");
    EXPECT_EQ(whole.H("Content-Disposition"), "attachment; filename=\"big.bin\"; filename*=UTF-8''big.bin");

    Recorder range = proxy("/docs/big.bin", {{"Range", "bytes=0-99"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, data.substr(0, 100));
    EXPECT_EQ(range.H("Content-Range"), "bytes 0-99/40000");

    Recorder multi = proxy("/docs/big.bin", {{"Range", "bytes=0-9,500-509,10000-29999"}});
    EXPECT_EQ(multi.status, 206);
    EXPECT_TRUE(multi.H("Content-Type").starts_with("multipart/byteranges; boundary=")) << multi.H("Content-Type");
    EXPECT_NE(multi.body.find(data.substr(0, 10)), std::string::npos);
    EXPECT_NE(multi.body.find("Content-Range: bytes 500-509/40000\r\n\r\n" + data.substr(500, 10)), std::string::npos);
    EXPECT_NE(multi.body.find("Content-Range: bytes 10000-29999/40000\r\n\r\n" + data.substr(10000, 20000)),
              std::string::npos);

    Recorder head = proxy("/docs/big.bin", {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.H("Content-Length"), "40000");
    EXPECT_EQ(head.body, "");

    EXPECT_EQ(proxy("/docs/big.bin", {{"If-Modified-Since", lastModified}}).status, 304);
    EXPECT_EQ(proxy("/docs/big.bin", {{"If-None-Match", "\"v1\""}}, "GET", {{"ETag", "\"v1\""}}).status, 304);
    EXPECT_EQ(proxy("/docs/big.bin", {{"If-Match", "\"v2\""}}, "GET", {{"ETag", "\"v1\""}}).status, 412);
    Recorder ifRange = proxy("/docs/big.bin", {{"Range", "bytes=0-9"}, {"If-Range", "\"old\""}}, "GET",
                             {{"ETag", "\"v1\""}});
    EXPECT_EQ(ifRange.status, 200);
    EXPECT_EQ(ifRange.body.size(), 40000u);
}

TEST_F(DownloadTest, ErrorAnswers) {
    mountCounting("/c");
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/nowhere/x.txt", 400, "no such file:/nowhere/x.txt"},
        {"nowhere//y/../x.txt", 400, "no such file:/nowhere/x.txt"},
        {"/docs/sub", 400, "no such file:" + root + "/docs/sub"},
        {"/docs", 400, "no such file:" + root + "/docs"},
        {"/docs/missing.txt", 500,
         "open file error:open " + root + "/docs/missing.txt: no such file or directory"},
        {"/c/dir/sub", 500, "link file error:<nil>"},
        {"/c/dir/missing", 500, "link file error:no such file: /c/dir/missing"},
        {"/c/broken/f.txt", 500, "link file error:listing failed"},
        {"/c", 500, "link file error:dir err"},
    };
    for (const Case& k : cases) {
        Recorder w = proxy(k.path);
        EXPECT_EQ(w.status, k.status) << k.path;
        EXPECT_EQ(w.body, k.body) << k.path;
        EXPECT_TRUE(w.H("Content-Type").starts_with("text/plain")) << k.path;
        EXPECT_EQ(w.H("Content-Disposition"), "") << k.path;
    }
}

TEST_F(DownloadTest, RemoteEnginesRedirectAndReuseTheCachedLink) {
    auto c = mountCounting("/c");
    auto nc = mountCounting("/n", true);
    for (int i = 0; i < 2; ++i) {
        Recorder w = proxy("/c/dir/f.txt");
        EXPECT_EQ(w.status, 302);
        EXPECT_EQ(w.H("Location"), "https://cdn.example/id:/c/dir/f.txt");
    }
    EXPECT_EQ(c->links.load(), 1);

    // Without the cache the engine gets the path alone.
    Recorder w = proxy("/n//dir/f.txt");
    EXPECT_EQ(w.status, 302);
    EXPECT_EQ(w.H("Location"), "https://cdn.example/");
    EXPECT_EQ(nc->lists.load(), 0);
}

TEST_F(DownloadTest, ContentDispositionCarriesTheNameSafely) {
    struct Case {
        std::string path;
        std::string want;
    };
    const Case cases[] = {
        {"/r/a b.txt", "attachment; filename=\"a b.txt\"; filename*=UTF-8''a+b.txt"},
        {"/r/\xe6\x96\x87~-_.md", "attachment; filename=\"\xe6\x96\x87~-_.md\"; filename*=UTF-8''%E6%96%87~-_.md"},
        {"/r/q\"x\\.txt", "attachment; filename=\"q\\\"x\\\\.txt\"; filename*=UTF-8''q%22x%5C.txt"},
        {"/r/a\r\nSet-Cookie: x.txt",
         "attachment; filename=\"a__Set-Cookie: x.txt\"; filename*=UTF-8''a%0D%0ASet-Cookie%3A+x.txt"},
        {"/r/noext", "attachment; filename=\"noext\"; filename*=UTF-8''noext"},
    };
    for (const Case& c : cases) {
        Recorder w(false);
        setAttach(w, c.path);
        EXPECT_EQ(w.H("Content-Disposition"), c.want) << c.path;
    }
    Recorder w(false);
    setAttach(w, "/r/x.PNG");
    EXPECT_EQ(w.H("Content-Type"), "image/png");

    dir.Write("root/docs/a b.txt", "ab");
    EXPECT_EQ(proxy("/docs/a b.txt").H("Content-Disposition"),
              "attachment; filename=\"a b.txt\"; filename*=UTF-8''a+b.txt");
}

// Every answer, including the failing ones, gives its file back.
TEST_F(DownloadTest, ClosesTheFileAfterEveryAnswer) {
    (void)proxy("/docs/a.txt");  // lets lazily opened process handles settle
    const int before = openFds();
    (void)proxy("/docs/a.txt");
    (void)proxy("/docs/big.bin", {{"Range", "bytes=1-2,5-6"}});
    (void)proxy("/docs/big.bin", {}, "HEAD");
    (void)proxy("/docs/big.bin", {{"Range", "bytes=5000-"}});
    (void)proxy("/docs/sub");
    (void)proxy("/docs/missing");
    EXPECT_EQ(openFds(), before);
}

// Opening a named pipe for reading would wait for a writer forever.
TEST_F(DownloadTest, NamedPipeDoesNotHang) {
    ASSERT_EQ(::mkfifo((root + "/docs/pipe").c_str(), 0600), 0);
    Recorder w = proxy("/docs/pipe");
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "");
}

}  // namespace
}  // namespace pellix::logic
