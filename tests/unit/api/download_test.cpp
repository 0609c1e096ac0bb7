/*
 * Checks how SendDownload answers for a local file: whole and partial bodies, conditional
 * requests, HEAD, the attachment name and the release of descriptors. The fixture's proxy helper
 * builds a request in memory, runs ProxyFile's result through SendDownload into a Recorder and
 * hands that back, so a test compares only status, headers and body. Name escaping is also checked
 * directly on SetAttach, with no file behind it.
 */
#include "api/download.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "conf/conf.hpp"
#include "engines/native/native.hpp"
#include "http/fileserve.hpp"
#include "http/request.hpp"
#include "http/attachment.hpp"
#include "logic/preferences.hpp"
#include "support/memory_http.hpp"
#include "unit/logic/download_fixture.hpp"
#include "util/json.hpp"

namespace pellix::api {
namespace {

using namespace logic;

using Fields = std::vector<std::pair<std::string, std::string>>;

// The shared in-memory writer, with a HEAD flag and a short accessor.
struct Recorder : support::MemoryWriter {
    // The flag is passed in because the writer has no request from which to learn the method.
    explicit Recorder(bool head) { isHead = head; }
    std::string H(std::string_view name) const { return Get(name); }
};

using logic::testing::pattern;

// The count also takes in ".", ".." and the descriptor that opendir itself holds. These three
// extras are the same on each call, so only the difference between two counts means anything.
int openFds() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
    return n;
}

class SendDownloadTest : public logic::testing::DocsFixture {
protected:
    // Runs ProxyFile with preset response headers (as WebDAV sets an ETag).
    static Recorder proxy(const std::string& path, Fields reqHeaders = {}, std::string method = "GET",
                          Fields preset = {}) {
        http::Request req;
        req.method = std::move(method);
        // The URL carries the "/fd" prefix, while ProxyFile below gets the bare path.
        req.path = "/fd" + path;
        for (const auto& [k, v] : reqHeaders) req.headers.Add(k, v);
        // The method was moved into the request above, so it must be read from there.
        Recorder w(req.method == "HEAD");
        // Preset headers go in before SendDownload runs, because the conditional checks compare
        // the request with an ETag already on the response.
        for (const auto& [k, v] : preset) w.headers.Set(k, v);
        http::Context c(req, w);
        SendDownload(c, logic::ProxyFile(path));
        return w;
    }
};

TEST_F(SendDownloadTest, ServesLocalFileAsAttachmentWithRangesAndConditions) {
    // Large enough that the whole goes by sendfile while short ranges are
    // read with the head.
    const std::string data = pattern(40000);
    struct stat st {};
    ASSERT_EQ(::stat((root + "/docs/big.bin").c_str(), &st), 0);
    // HTTP dates have a resolution of one second, so the nanoseconds of the file time are left
    // out.
    const std::string lastModified = http::FormatHTTPDate(st.st_mtim.tv_sec);

    Recorder whole = proxy("/docs/big.bin");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, data);
    EXPECT_EQ(whole.H("Content-Length"), "40000");
    EXPECT_EQ(whole.H("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.H("Last-Modified"), lastModified);
    EXPECT_EQ(whole.H("Content-Type"), "application/octet-stream");
    EXPECT_EQ(whole.H("Content-Disposition"), "attachment; filename=\"big.bin\"; filename*=UTF-8''big.bin");

    // Both ends of a range are inclusive, so 0-99 is 100 bytes.
    Recorder range = proxy("/docs/big.bin", {{"Range", "bytes=0-99"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, data.substr(0, 100));
    EXPECT_EQ(range.H("Content-Range"), "bytes 0-99/40000");

    // Two short parts and one of 20000 bytes. The boundary is not known beforehand, so the body is
    // searched for each part's Content-Range, the blank line and the data right after it.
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

    // A time equal to the file's own counts as not modified.
    EXPECT_EQ(proxy("/docs/big.bin", {{"If-Modified-Since", lastModified}}).status, 304);
    EXPECT_EQ(proxy("/docs/big.bin", {{"If-None-Match", "\"v1\""}}, "GET", {{"ETag", "\"v1\""}}).status, 304);
    // If-Match names a tag other than the preset one, so the precondition fails.
    EXPECT_EQ(proxy("/docs/big.bin", {{"If-Match", "\"v2\""}}, "GET", {{"ETag", "\"v1\""}}).status, 412);
    // A stale If-Range tag cancels the Range header: the whole file comes with 200 instead of ten
    // bytes with 206.
    Recorder ifRange = proxy("/docs/big.bin", {{"Range", "bytes=0-9"}, {"If-Range", "\"old\""}}, "GET",
                             {{"ETag", "\"v1\""}});
    EXPECT_EQ(ifRange.status, 200);
    EXPECT_EQ(ifRange.body.size(), 40000u);
}

// The name is sent twice. The quoted form puts a backslash before quotes and backslashes and turns
// CR and LF into underscores, since a raw line break would end the header and start a new one. The
// filename* form is percent-encoded, with a space as "+".
TEST_F(SendDownloadTest, ContentDispositionCarriesTheNameSafely) {
    struct Case {
        std::string name;
        std::string want;
    };
    const Case cases[] = {
        {"a b.txt", "attachment; filename=\"a b.txt\"; filename*=UTF-8''a+b.txt"},
        {"\xe6\x96\x87~-_.md", "attachment; filename=\"\xe6\x96\x87~-_.md\"; filename*=UTF-8''%E6%96%87~-_.md"},
        {"q\"x\\.txt", "attachment; filename=\"q\\\"x\\\\.txt\"; filename*=UTF-8''q%22x%5C.txt"},
        {"a\r\nSet-Cookie: x.txt",
         "attachment; filename=\"a__Set-Cookie: x.txt\"; filename*=UTF-8''a%0D%0ASet-Cookie%3A+x.txt"},
        {"noext", "attachment; filename=\"noext\"; filename*=UTF-8''noext"},
    };
    for (const Case& c : cases) {
        Recorder w(false);
        http::SetAttach(w, c.name);
        EXPECT_EQ(w.H("Content-Disposition"), c.want) << c.name;
    }
    // SetAttach also picks the Content-Type from the extension, whatever its case.
    Recorder w(false);
    http::SetAttach(w, "x.PNG");
    EXPECT_EQ(w.H("Content-Type"), "image/png");

    dir.Write("root/docs/a b.txt", "ab");
    EXPECT_EQ(proxy("/docs/a b.txt").H("Content-Disposition"),
              "attachment; filename=\"a b.txt\"; filename*=UTF-8''a+b.txt");
}

// Every answer, including the failing ones, gives its file back.
TEST_F(SendDownloadTest, ClosesTheFileAfterEveryAnswer) {
    (void)proxy("/docs/a.txt");  // lets lazily opened process handles settle
    const int before = openFds();
    (void)proxy("/docs/a.txt");
    (void)proxy("/docs/big.bin", {{"Range", "bytes=1-2,5-6"}});
    (void)proxy("/docs/big.bin", {}, "HEAD");
    (void)proxy("/docs/big.bin", {{"Range", "bytes=5000-"}});
    (void)proxy("/docs/sub");
    (void)proxy("/docs/missing");
    // The requests in between cover a whole file, several ranges, HEAD, an open-ended range, a
    // folder and a missing name. A descriptor left open by one of them would raise the count.
    EXPECT_EQ(openFds(), before);
}

// Opening a named pipe for reading would wait for a writer forever.
TEST_F(SendDownloadTest, NamedPipeDoesNotHang) {
    ASSERT_EQ(::mkfifo((root + "/docs/pipe").c_str(), 0600), 0);
    Recorder w = proxy("/docs/pipe");
    // No writer ever opens the pipe, so there is nothing to read and the answer is an empty
    // success.
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "");
}

}  // namespace
}  // namespace pellix::api
