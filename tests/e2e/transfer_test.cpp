// Transfers over the real executable: downloads sent from the event loop
// (cut off, read slowly, pipelined behind, over TLS), bodies in pieces, and
// bodies refused before they are read.

#include <sys/socket.h>

#include <filesystem>
#include <string>
#include <thread>

#include "e2e/api_e2e.hpp"
#include "support/raw_client.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

using support::RawClient;

// At 64 MiB the file far exceeds what a small receive buffer takes in, so a client that stops
// reading leaves a download unfinished.
constexpr std::size_t kBigSize = 64u << 20;

std::size_t openFds(pid_t pid) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
    return n;
}

// The count once it has not changed for a while: closing connections
// linger a moment.
std::size_t stableFds(pid_t pid) {
    std::size_t n = openFds(pid);
    // Five equal counts in a row, 50 ms apart, end the wait after about 250 ms of quiet. A change
    // starts the run over, and 200 rounds (about 10 s) are the limit, after which the last count
    // is given anyway.
    for (int same = 0, i = 0; same < 5 && i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t now = openFds(pid);
        same = now == n ? same + 1 : 0;
        n = now;
    }
    return n;
}

// Waits until the server's descriptors come back to want; gives the last
// count.
std::size_t settledFds(pid_t pid, std::size_t want) {
    std::size_t n = openFds(pid);
    // Gives up after 500 rounds of 10 ms, about 5 s. The caller must still compare the result,
    // since a count that never reached want is returned too.
    for (int i = 0; i < 500 && n != want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = openFds(pid);
    }
    return n;
}

// extra holds whole header lines, each with its own CRLF; the final CRLF here is the blank line
// that ends the head.
std::string rawGet(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

class TransferE2E : public ApiE2E {
protected:
    static void SetUpTestSuite() {
        ApiE2E::SetUpTestSuite();
        dir_ = std::make_unique<support::TempDir>();
        dir_->Write("a.txt", "hello");
        std::string mid(100000, '\0');
        // The letters repeat every 26 bytes, so a range cut at a wrong offset usually shows: byte
        // 50000 is 'c' (50000 % 26 = 2), byte 99990 is 'u'.
        for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = static_cast<char>('a' + i % 26);
        dir_->Write("mid.bin", mid);
        dir_->Write("big.bin", "");
        std::filesystem::resize_file(dir_->Path() / "big.bin", kBigSize);  // sparse: zeros
        for (int i = 0; i < 3000; ++i) dir_->Write("many/a file with a longish name " + std::to_string(i) + ".txt", "x");
        mountLocal("/t", dir_->Path().string());
        // The tests below build their /fd paths by hand with nothing appended, so global_sign is
        // switched off first.
        ok(post("/admin/preference/site_update",
                {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                 {"global_sign", false}, {"sign_expiration", 0}},
                admin_));
    }
    // The directory is removed last because the server's mount points into it.
    static void TearDownTestSuite() {
        ApiE2E::TearDownTestSuite();
        dir_.reset();
    }
    static inline std::unique_ptr<support::TempDir> dir_;
};

TEST_F(TransferE2E, DownloadCutOffMidFileLeaksNothing) {
    const pid_t pid = server_->Pid();
    {
        RawClient warm(server_->Port());  // the server's pollers and pools exist
        warm.Send(rawGet("/fd/t/a.txt"));
        EXPECT_EQ(warm.Read().body, "hello");
    }
    // Counted only after the block above has closed its own connection, or that descriptor could
    // be part of the baseline.
    const std::size_t before = stableFds(pid);
    for (int i = 0; i < 3; ++i) {
        RawClient c(server_->Port());
        c.Send(rawGet("/fd/t/big.bin"));
        auto head = c.Read(true);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.Header("Content-Length"), std::to_string(kBigSize));
        // Taking 1 MiB of the 64 proves the body is under way; the client's destructor then closes
        // the socket in the middle of it.
        EXPECT_EQ(c.Skip(1 << 20), 1u << 20);
    }  // closed with most of the file unsent
    EXPECT_EQ(settledFds(pid, before), before);
}

TEST_F(TransferE2E, SlowReaderDoesNotHoldUpOtherConnections) {
    // The small receive buffer fills quickly, so the server soon cannot send more and has to keep
    // the transfer pending.
    RawClient slow(server_->Port(), 4096);
    slow.Send(rawGet("/fd/t/big.bin"));
    // Gives the server time to run into the full buffer before the other clients connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Connections are dealt to the loops in turn, so some of these share
    // the slow reader's loop.
    for (int i = 0; i < 4; ++i) {
        RawClient other(server_->Port());
        other.Send(rawGet("/fd/t/a.txt"));
        EXPECT_EQ(other.Read().body, "hello") << i;
    }
    auto head = slow.Read(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(slow.Skip(kBigSize), kBigSize);  // the whole file arrives in the end
}

// A listing far larger than a part leaves piece by piece as the client
// reads: a slow reader gets the same bytes as a fast one while other
// connections are served, and the request behind it still finds its answer.
TEST_F(TransferE2E, LargeListingStreamsToASlowReader) {
    const std::string body = R"({"rpath":"/t/many","password":""})";
    const std::string request = "POST /file/list HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: " +
                                admin_ + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    RawClient fast(server_->Port());
    fast.Send(request);
    const auto whole = fast.Read();
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.Header("Transfer-Encoding"), "chunked");
    // With exceptions off, bad JSON gives a discarded value that is not an object, so the
    // assertion below prints the start of the answer instead of the parser throwing.
    const json listed = json::parse(whole.body, nullptr, false);
    ASSERT_TRUE(listed.is_object()) << whole.body.substr(0, 200);
    EXPECT_EQ(listed["data"]["list"].size(), 3000u);

    RawClient slow(server_->Port(), 4096);
    // Both requests go out together, so the download waits behind a listing that is still being
    // sent.
    slow.Send(request + rawGet("/fd/t/a.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 4; ++i) {
        RawClient other(server_->Port());
        other.Send(rawGet("/fd/t/a.txt"));
        EXPECT_EQ(other.Read().body, "hello") << i;
    }
    // Compares the bytes rather than the parsed list, so the order of the entries must also be the
    // same in both answers.
    EXPECT_EQ(slow.Read().body, whole.body);
    EXPECT_EQ(slow.Read().body, "hello");
}

TEST_F(TransferE2E, PipelinedAfterRangedHeadAndNotModified) {
    RawClient first(server_->Port());
    first.Send(rawGet("/fd/t/mid.bin"));
    const auto whole = first.Read();
    ASSERT_EQ(whole.status, 200);
    const std::string lastModified = whole.Header("Last-Modified");
    ASSERT_FALSE(lastModified.empty());

    RawClient c(server_->Port());
    // Five requests leave in one send, and the answers must be read below in the same order. One
    // body byte too many or too few would spoil the answer after it.
    c.Send(rawGet("/fd/t/mid.bin", "Range: bytes=50000-99999\r\n") + rawGet("/fd/t/mid.bin", "Range: bytes=0-9,99990-\r\n") +
           "HEAD /fd/t/mid.bin HTTP/1.1\r\nHost: x\r\n\r\n" +
           rawGet("/fd/t/mid.bin", "If-Modified-Since: " + lastModified + "\r\n") + rawGet("/fd/t/a.txt"));
    auto ranged = c.Read();
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.body, whole.body.substr(50000));
    auto multi = c.Read();
    EXPECT_EQ(multi.status, 206);
    // The open range 99990- is the last ten bytes, "uvwxyzabcd", which the first part,
    // "abcdefghij", cannot supply.
    EXPECT_NE(multi.body.find(whole.body.substr(99990)), std::string::npos);
    // A HEAD answer states the length but carries no body, so only the head is read; waiting for
    // 100000 bytes would swallow the answers behind it.
    auto head = c.Read(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), "100000");
    EXPECT_EQ(c.Read().status, 304);
    EXPECT_EQ(c.Read().body, "hello");  // nothing of the bodies leaked into the framing
}

TEST_F(TransferE2E, JsonBodyInOneBytePieces) {
    const std::string body = json{{"username", "admin"}, {"password", kAdminPassword}}.dump();
    RawClient c(server_->Port());
    const std::string request = "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // One send per byte lets the request break anywhere, inside the request line, a header or the
    // JSON, though TCP may still join pieces.
    for (char ch : request) ASSERT_TRUE(c.Send(std::string_view(&ch, 1)));
    auto r = c.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json::parse(r.body)["code"], 0) << r.body;
}

TEST_F(TransferE2E, OversizedJsonBodyIsRefusedBeforeItIsRead) {
    RawClient c(server_->Port());
    // Only "{" of the announced 12000000 bytes is sent, so the refusal has to rest on
    // Content-Length.
    c.Send("POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 12000000\r\n\r\n{");
    auto r = c.Read();  // answered without waiting for the 12 MB
    EXPECT_EQ(r.status, 413);
    // The connection cannot be reused: the unsent rest of the body would be taken for the next
    // request.
    EXPECT_TRUE(r.closed);
}

class TlsTransferE2E : public ApiE2E {
protected:
    static void SetUpTestSuite() {
        // Does not call the base set-up, as this suite needs its own server with https on; it
        // fills server_ and admin_ itself for the helpers to use.
        server_ = std::make_unique<support::Pellix>(
            support::PellixOptions{.https = true, .set = {{"secure", "admin_password", kAdminPassword}}});
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        admin_ = signIn("admin", kAdminPassword);
        dir_ = std::make_unique<support::TempDir>();
        content_.resize(3u << 20);
        // The pattern repeats every 251 bytes, which fits no power-of-two block, so a misplaced
        // block shows: byte 0 is 0, byte 16384 is 232.
        for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 7 % 251);
        dir_->Write("f.bin", content_);
        mountLocal("/s", dir_->Path().string());
    }
    static void TearDownTestSuite() {
        ApiE2E::TearDownTestSuite();
        dir_.reset();
    }
    static inline std::unique_ptr<support::TempDir> dir_;
    static inline std::string content_;
};

TEST_F(TlsTransferE2E, DownloadsWholeAndRanged) {
    json data = ok(post("/file/get", {{"rpath", "/s/f.bin"}, {"password", ""}}, admin_));
    const std::string url = data["raw_url"];
    // raw_url is absolute and starts with the server's base URL; the client wants just the path
    // and what follows it.
    const std::string link = url.substr(server_->BaseUrl().size());
    support::HttpClient c = server_->Client();
    auto whole = c.Get(link);
    EXPECT_EQ(whole.status, 200);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 3 MiB of binary data.
    EXPECT_TRUE(whole.body == content_) << whole.body.size();
    auto part = c.Get(link, {{"Range", "bytes=1000000-1999999"}});
    EXPECT_EQ(part.status, 206);
    // Both ends of a range count, so 1000000-1999999 is exactly 1000000 bytes.
    EXPECT_TRUE(part.body == content_.substr(1000000, 1000000));
    // One connection for both requests shows that the whole download ended cleanly enough for the
    // TLS connection to be used again.
    EXPECT_EQ(c.Connections(), 1);
}

}  // namespace
}  // namespace pellix::e2e
