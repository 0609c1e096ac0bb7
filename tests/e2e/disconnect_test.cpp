// Clients that leave in the middle: of a download, of an upload, of a long
// multistatus answer. The server keeps serving, lets go of every descriptor
// and thread the exchange held, and an upload cut off leaves the old file,
// no temporary and no lock behind.

#include <openssl/ssl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/dav_e2e.hpp"
#include "support/process_stats.hpp"
#include "support/raw_client.hpp"

namespace pellix::e2e {
namespace {

// The database pool keeps connections open up to its idle limit, so its
// files are left out of the counts.
constexpr const char* kDatabase = "runtime/data/veda.db";

class Disconnects : public DavE2E {
protected:
    static void SetUpTestSuite() {
        DavE2E::SetUpTestSuite();
        ok(post("/admin/preference/site_update",
                {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                 {"global_sign", false}, {"sign_expiration", 0}},
                admin_));
    }

    // Counts taken once the exchanges under test have each run once whole,
    // so that what the server opens once is already open.
    void takeBaseline() {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        fds_ = support::OpenFds(server_->Pid(), kDatabase);
        threads_ = threadsOf(server_->Pid());
    }
    void expectNothingHeld() {
        const pid_t pid = server_->Pid();
        ASSERT_TRUE(server_->Running()) << server_->Stderr();
        EXPECT_LE(support::FdsSettleAtMost(pid, fds_, kDatabase), fds_) << "descriptors left open";
        EXPECT_LE(threadsSettleBelow(pid, threads_ + 1), threads_) << "threads left behind";
    }

    std::string request(const std::string& method, const std::string& path, const std::string& headers = "") const {
        return method + " " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic("admin", kAdminPassword) +
               "\r\n" + headers + "\r\n";
    }

    int fds_ = 0;
    int threads_ = 0;
};

std::string bytes(std::size_t size, char first) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(first + i % 23);
    return s;
}

TEST_F(Disconnects, DownloadsLeftMidwayCostNothing) {
    const std::string big = bytes(16 * 1024 * 1024, 'a');
    writeFile("big.bin", big);
    struct Case {
        const char* what;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"a download address", request("GET", "/fd/big.bin")},
        {"a range", request("GET", "/fd/big.bin", "Range: bytes=1000-9999999\r\n")},
        {"several ranges", request("GET", "/fd/big.bin", "Range: bytes=0-10,2000000-9999999\r\n")},
        {"WebDAV", request("GET", "/dav/big.bin")},
    };
    for (const Case& c : cases) {
        support::RawClient whole(server_->Port());
        whole.Send(c.request);
        ASSERT_GE(whole.Read().status, 200) << c.what;
    }
    takeBaseline();

    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            support::RawClient client(server_->Port(), 8192);
            ASSERT_TRUE(client.Send(c.request));
            const auto head = client.Read(true);
            ASSERT_TRUE(head.status == 200 || head.status == 206) << head.head;
            // Some read the first bytes, some none at all, before leaving.
            EXPECT_EQ(client.Skip(round * 100'000), static_cast<std::size_t>(round * 100'000));
        }
    }
    expectNothingHeld();
    EXPECT_EQ(server_->Client().Get("/fd/big.bin").body, big);
}

TEST_F(Disconnects, AnUploadCutOffLeavesTheOldFileAndNoLock) {
    writeFile("doc.txt", "the old content");
    ASSERT_EQ(dav("PUT", "/dav/warm.txt", {}, "warm").status, 201);
    takeBaseline();

    const std::string part = bytes(1024 * 1024, 'A');
    struct Case {
        const char* what;
        std::string head;
        std::string sent;  // then the client leaves
    };
    const std::vector<Case> cases = {
        {"a declared length", request("PUT", "/dav/doc.txt", "Content-Length: 4194304\r\n"), part},
        {"chunks", request("PUT", "/dav/doc.txt", "Transfer-Encoding: chunked\r\n"),
         "100000\r\n" + part + "\r\n100000\r\n" + part.substr(0, 1000)},
        {"after 100 Continue", request("PUT", "/dav/doc.txt", "Content-Length: 4194304\r\nExpect: 100-continue\r\n"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            support::RawClient client(server_->Port());
            ASSERT_TRUE(client.Send(c.head));
            if (c.sent.empty()) {
                EXPECT_EQ(client.Read(true).status, 100);
            }
            client.Send(c.sent);
        }
        // The server hears of the cut at once on loopback; give it a moment
        // to let go of the upload's lock before asking for one.
        support::HttpResponse locked;
        for (int i = 0; i < 50; ++i) {
            locked = dav("LOCK", "/dav/doc.txt", {{"Timeout", "Second-60"}}, kLockBody);
            if (locked.status != 423) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(locked.status, 200) << "the cut upload still holds its lock";
        EXPECT_EQ(readFile("doc.txt"), "the old content");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(mnt_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"doc.txt", "warm.txt"})) << "a temporary was left";

        const std::string token = locked.Header("Lock-Token");
        EXPECT_EQ(dav("PUT", "/dav/doc.txt", {{"If", "(" + token + ")"}}, "locked write").status, 204);
        EXPECT_EQ(dav("UNLOCK", "/dav/doc.txt", {{"Lock-Token", token}}).status, 204);
        EXPECT_EQ(dav("PUT", "/dav/doc.txt", {}, "the old content").status, 204);
    }
    expectNothingHeld();
}

// A multistatus walk and a JSON listing are long answers made piece by
// piece as the client reads.
TEST_F(Disconnects, LongAnswersLeftMidwayCostNothing) {
    fs::create_directories(fs::path(mnt_) / "flat");
    for (int d = 0; d < 20; ++d) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "d%d", d);
        const fs::path dir = fs::path(mnt_) / "tree" / folder;
        fs::create_directories(dir);
        for (int f = 0; f < 500; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "file-%d.txt", f);
            std::ofstream(dir / name);
        }
    }
    // A listing long enough to go out in pieces (several times 64 KiB).
    for (int f = 0; f < 3000; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "file-%d.txt", f);
        std::ofstream(fs::path(mnt_) / "flat" / name);
    }
    const std::string listBody = R"({"rpath":"/flat","password":""})";
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* ending;
    };
    const std::vector<Case> cases = {
        {"a multistatus walk", request("PROPFIND", "/dav/tree", "Depth: infinity\r\n"), 207, "</D:multistatus>"},
        {"a folder listing",
         "POST /file/list HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: " + admin_ +
             "\r\nContent-Length: " + std::to_string(listBody.size()) + "\r\n\r\n" + listBody,
         200, "}"},
    };
    for (const Case& c : cases) {
        support::RawClient whole(server_->Port());
        whole.Send(c.request);
        ASSERT_EQ(whole.Read().status, c.status) << c.what;
    }
    takeBaseline();

    std::vector<std::unique_ptr<support::RawClient>> stalled;
    for (int i = 0; i < 8; ++i) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            support::RawClient client(server_->Port(), 4096);
            ASSERT_TRUE(client.Send(c.request));
            ASSERT_EQ(client.Read(true).status, c.status);
            client.Skip(static_cast<std::size_t>(i) * 20'000);
            // Some leave while the server waits for them to read on.
            if (i % 2 == 0) {
                stalled.push_back(std::make_unique<support::RawClient>(server_->Port(), 4096));
                stalled.back()->Send(c.request);
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stalled.clear();
    expectNothingHeld();

    for (const Case& c : cases) {
        support::RawClient again(server_->Port());
        again.Send(c.request);
        const auto r = again.Read();
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(r.body.ends_with(c.ending)) << c.what;
    }
}

}  // namespace
}  // namespace pellix::e2e

namespace pellix::e2e {
namespace {

// One TLS connection that can leave without a word: no close_notify, the
// socket simply closed, as a client that crashes or loses its network.
class TlsRawClient {
public:
    explicit TlsRawClient(std::uint16_t port) : tcp_(port) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, tcp_.Fd());
        connected_ = tcp_.Connected() && SSL_connect(ssl_) == 1;
    }
    ~TlsRawClient() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
    }
    bool Connected() const { return connected_; }
    bool Send(const std::string& data) {
        return SSL_write(ssl_, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
    }
    // Reads at least n bytes of the answer (head included); what came.
    std::string ReadAtLeast(std::size_t n) {
        std::string got;
        char buf[16384];
        while (got.size() < n) {
            const int k = SSL_read(ssl_, buf, sizeof buf);
            if (k <= 0) break;
            got.append(buf, static_cast<std::size_t>(k));
        }
        return got;
    }

private:
    support::RawClient tcp_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

class TlsDisconnects : public ::testing::Test {};

// Over TLS a download goes out in pieces read from the file and an upload
// arrives through the decryption: a client that vanishes mid-way must cost
// as little there as on plain HTTP.
TEST_F(TlsDisconnects, DownloadsAndUploadsLeftMidwayCostNothing) {
    support::Pellix server({.https = true, .set = {{"secure", "admin_password", kAdminPassword}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const std::string mnt = server.Dir() + "/mnt";
    fs::create_directories(mnt);
    std::ofstream(mnt + "/big.bin", std::ios::binary) << bytes(8 * 1024 * 1024, 'a');
    std::ofstream(mnt + "/doc.txt", std::ios::binary) << "the old content";
    support::HttpClient api = server.Client();
    const json signedIn = json::parse(
        api.Post("/admin/login", json{{"username", "admin"}, {"password", kAdminPassword}}.dump()).body);
    const json mounted = json::parse(
        api.Post("/admin/storage/mount",
                 json{{"mount_path", "/"}, {"engine", "native"}, {"extra", json{{"root_path", mnt}}.dump()}}.dump(),
                 "application/json", {{"Authorization", signedIn["data"]["token"].get<std::string>()}})
            .body);
    ASSERT_EQ(mounted["code"], 0) << mounted.dump();

    const std::string auth = "Authorization: Basic " + std::string("YWRtaW46MjQ2ODEz") + "\r\n";  // admin:246813
    const std::string get = "GET /dav/big.bin HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";
    const std::string put = "PUT /dav/doc.txt HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 4194304\r\n\r\n";
    {
        TlsRawClient whole(server.Port());
        ASSERT_TRUE(whole.Connected());
        whole.Send(get);
        ASSERT_GE(whole.ReadAtLeast(8 * 1024 * 1024).size(), 8u * 1024 * 1024);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int fds = support::OpenFds(server.Pid(), kDatabase);

    for (int i = 0; i < 6; ++i) {
        TlsRawClient client(server.Port());
        ASSERT_TRUE(client.Connected());
        if (i % 2 == 0) {
            client.Send(get);
            EXPECT_GE(client.ReadAtLeast(static_cast<std::size_t>(i + 1) * 100'000).size(), 100'000u);
        } else {
            client.Send(put);
            client.Send(bytes(1024 * 1024, 'A'));
        }
    }
    EXPECT_LE(support::FdsSettleAtMost(server.Pid(), fds, kDatabase), fds) << "descriptors left open";
    std::ifstream in(mnt + "/doc.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old content");
    for (const auto& e : fs::directory_iterator(mnt)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "big.bin" || name == "doc.txt") << "left behind: " << name;
    }
}

}  // namespace
}  // namespace pellix::e2e
