// Download addresses over the real executable: raw URLs from POST /file/get,
// their signatures (on, off, expiring, tampered, borrowed), and the streamed
// answer with ranges, HEAD and the error bodies.

#include <string>
#include <vector>

#include "conf/conf.hpp"
#include "e2e/api_e2e.hpp"
#include "sign/sign.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

// The harness's configured sign key.
constexpr const char* kSignKey = "e2eSignKey000001";

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

class DownloadE2E : public ApiE2E {
protected:
    static void SetUpTestSuite() {
        ApiE2E::SetUpTestSuite();
        dir_ = std::make_unique<support::TempDir>();
        dir_->Write("a.txt", "hello");
        dir_->Write("b.txt", "other");
        dir_->Write("big.bin", pattern(1000));
        dir_->Write("sub/inner.txt", "x");
        mountLocal("/dl", dir_->Path().string());
        conf::AppConf.Secure.SignKey = kSignKey;
    }
    static void TearDownTestSuite() {
        ApiE2E::TearDownTestSuite();
        dir_.reset();
    }
    void SetUp() override { setSigning(true, 0); }

    static void setSigning(bool on, std::int64_t hours) {
        ok(post("/admin/preference/site_update",
                {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                 {"global_sign", on}, {"sign_expiration", hours}},
                admin_));
    }
    // The raw URL that POST /file/get answers, without the server's address.
    static std::string rawPath(const std::string& rpath) {
        json data = ok(post("/file/get", {{"rpath", rpath}, {"password", ""}}, admin_));
        const std::string url = data["raw_url"];
        EXPECT_TRUE(url.starts_with(server_->BaseUrl() + "/fd/")) << url;
        return url.substr(server_->BaseUrl().size());
    }
    static support::HttpResponse fetch(const std::string& path, support::HeaderList headers = {},
                                       std::string method = "GET") {
        return server_->Client().Do({.method = std::move(method), .path = path, .headers = std::move(headers), .body = {}});
    }

    static inline std::unique_ptr<support::TempDir> dir_;
};

TEST_F(DownloadE2E, SignedLinkIsServedAndOthersAreRefused) {
    const std::string link = rawPath("/dl/a.txt");
    const auto q = link.find("?sig=");
    ASSERT_NE(q, std::string::npos) << link;
    const std::string sig = link.substr(q + 5);
    ASSERT_EQ(sig.size(), 32u) << sig;

    support::HttpResponse good = fetch(link);
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.body, "hello");

    std::string tampered = sig;
    tampered[0] = tampered[0] == '0' ? '1' : '0';
    const std::string foreign = rawPath("/dl/b.txt").substr(std::string("/fd/dl/b.txt?sig=").size());
    const std::string refusedLinks[] = {
        "/fd/dl/a.txt",
        "/fd/dl/a.txt?sig=",
        "/fd/dl/a.txt?sig=" + tampered,
        "/fd/dl/a.txt?sig=" + foreign,
        "/fd/dl/a.txt?sig=" + sig.substr(0, 31),
        "/fd/dl/a.txt?sig=" + sig + "x",
    };
    for (const std::string& l : refusedLinks) {
        support::HttpResponse r = fetch(l);
        EXPECT_EQ(r.status, 403) << l;
        EXPECT_FALSE(r.HasHeader("Content-Disposition")) << l;
        EXPECT_EQ(r.body.find("hello"), std::string::npos) << l;
    }
}

TEST_F(DownloadE2E, ExpiringSignatures) {
    setSigning(true, 24);
    const std::string link = rawPath("/dl/a.txt");
    const std::string sig = link.substr(link.find("?sig=") + 5);
    ASSERT_EQ(sig.size(), 42u) << sig;
    EXPECT_EQ(fetch(link).status, 200);

    // Signed with the server's key, but for a moment long past or a
    // malformed expiry.
    const std::string past = sign::Gen("/dl/a.txt", "1000000000", 0);
    const std::string future = sign::Gen("/dl/a.txt", "4000000000", 0);
    const std::string malformed = sign::Gen("/dl/a.txt", "12x", 0);
    EXPECT_EQ(fetch("/fd/dl/a.txt?sig=" + past).status, 403);
    EXPECT_EQ(fetch("/fd/dl/a.txt?sig=" + malformed).status, 403);
    EXPECT_EQ(fetch("/fd/dl/a.txt?sig=" + future).status, 200);
}

TEST_F(DownloadE2E, SigningOffNeedsNoSignature) {
    setSigning(false, 0);
    EXPECT_EQ(rawPath("/dl/a.txt"), "/fd/dl/a.txt");
    support::HttpResponse r = fetch("/fd/dl/a.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
}

TEST_F(DownloadE2E, RangesHeadAndHeaders) {
    setSigning(false, 0);
    const std::string data = pattern(1000);

    support::HttpResponse whole = fetch("/fd/dl/big.bin");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, data);
    EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
    EXPECT_FALSE(whole.Header("Last-Modified").empty());
    EXPECT_EQ(whole.Header("Content-Disposition"), "attachment; filename=\"big.bin\"; filename*=UTF-8''big.bin");

    support::HttpResponse first = fetch("/fd/dl/big.bin", {{"Range", "bytes=0-99"}});
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.body, data.substr(0, 100));
    EXPECT_EQ(first.Header("Content-Range"), "bytes 0-99/1000");

    support::HttpResponse multi = fetch("/fd/dl/big.bin", {{"Range", "bytes=0-9,990-"}});
    EXPECT_EQ(multi.status, 206);
    EXPECT_TRUE(multi.Header("Content-Type").starts_with("multipart/byteranges; boundary="));
    EXPECT_NE(multi.body.find("Content-Range: bytes 0-9/1000\r\n\r\n" + data.substr(0, 10)), std::string::npos);
    EXPECT_NE(multi.body.find("Content-Range: bytes 990-999/1000\r\n\r\n" + data.substr(990)), std::string::npos);

    EXPECT_EQ(fetch("/fd/dl/big.bin", {{"If-Modified-Since", whole.Header("Last-Modified")}}).status, 304);

    // The connection still carries the next request after all of these.
    EXPECT_EQ(fetch("/fd/dl/a.txt").body, "hello");
}

// A download manager asks with HEAD before it fetches: it must learn the
// file's size and name, not those of some other page; the signature guards
// HEAD as it guards GET.
TEST_F(DownloadE2E, HeadTellsTheFileWithoutItsBytes) {
    const std::string link = rawPath("/dl/big.bin");
    support::HttpResponse head = fetch(link, {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.Header("Content-Length"), "1000");
    EXPECT_EQ(head.Header("Accept-Ranges"), "bytes");
    EXPECT_EQ(head.Header("Content-Disposition"), "attachment; filename=\"big.bin\"; filename*=UTF-8''big.bin");

    support::HttpResponse part = fetch(link, {{"Range", "bytes=10-19"}}, "HEAD");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.Header("Content-Range"), "bytes 10-19/1000");

    EXPECT_EQ(fetch("/fd/dl/big.bin", {}, "HEAD").status, 403);
    // The connection still carries the next request.
    EXPECT_EQ(fetch(rawPath("/dl/a.txt")).body, "hello");
}

TEST_F(DownloadE2E, ErrorAnswersArePlainText) {
    setSigning(false, 0);
    const std::string root = dir_->Path().string();
    struct Case {
        std::string path;
        long status;
        std::string body;
    };
    // Answers name the virtual path: the server's directories stay private.
    const Case cases[] = {
        {"/fd/dl/sub", 400, "no such file:/dl/sub"},
        {"/fd/nowhere/x.txt", 400, "no such file:/nowhere/x.txt"},
        {"/fd/dl/missing.txt", 500, "open file error:open /dl/missing.txt: no such file or directory"},
    };
    for (const Case& c : cases) {
        support::HttpResponse r = fetch(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        EXPECT_TRUE(r.Header("Content-Type").starts_with("text/plain")) << c.path;
    }
    json listed = post("/file/list", {{"rpath", "/dl/a.txt"}, {"password", ""}}, admin_);
    refused(listed, 500, "open /dl/a.txt: not a directory");
    EXPECT_EQ(listed.dump().find(root), std::string::npos) << listed.dump();
}

// A folder password guards the bytes too: the files below it are linked and
// served only with a valid signature, whether signing is on or off.
TEST_F(DownloadE2E, FilesBelowAPasswordFolderAlwaysNeedASignature) {
    setSigning(false, 0);
    ok(post("/admin/folder/add_setting", {{"folder", "/dl/sub"}, {"password", "pw"}}, admin_));
    EXPECT_EQ(fetch("/fd/dl/sub/inner.txt").status, 403);
    EXPECT_EQ(fetch("/fd/dl/sub/inner.txt?sig=" + sign::Gen("/dl/a.txt", "", 0)).status, 403);
    EXPECT_EQ(fetch("/fd/dl/a.txt").body, "hello");  // elsewhere as before

    const std::string link = rawPath("/dl/sub/inner.txt");
    EXPECT_NE(link.find("?sig="), std::string::npos) << link;
    EXPECT_EQ(fetch(link).body, "x");
    EXPECT_EQ(rawPath("/dl/a.txt"), "/fd/dl/a.txt");

    for (const json& f : ok(get("/admin/folder/list_setting", admin_))) {
        if (f["folder"] == "/dl/sub") ok(post("/admin/folder/delete_setting", {{"id", f["id"]}}, admin_));
    }
    EXPECT_EQ(fetch("/fd/dl/sub/inner.txt").body, "x");
}

// Names that end a URL path or start an escape still lead back to the file,
// signed; the name with a blank arrives as a+b in filename*.
TEST_F(DownloadE2E, AwkwardNamesRoundTripThroughTheRawUrl) {
    const std::vector<std::string> names = {"a b.txt", "q?x.txt", "h#x.txt", "p%41.txt", "\xe6\x96\x87.txt"};
    for (const std::string& name : names) dir_->Write(name, "content of " + name);
    for (const std::string& name : names) {
        const std::string link = rawPath("/dl/" + name);
        support::HttpResponse r = fetch(link);
        EXPECT_EQ(r.status, 200) << link;
        EXPECT_EQ(r.body, "content of " + name) << link;
    }
    EXPECT_EQ(fetch(rawPath("/dl/a b.txt")).Header("Content-Disposition"),
              "attachment; filename=\"a b.txt\"; filename*=UTF-8''a+b.txt");
}

}  // namespace
}  // namespace pellix::e2e
