// Clients that never sign in and hold what they can: a body trickled after
// asking for 100 Continue, a multi-range download never read, a connection
// that sends nothing, one kept alive and forgotten, more connections than
// the server takes, bodies trickled by the hundred. None of them holds a
// thread, each is cut off once its time limit passes, and the memory they
// hold together is bounded. The limits are set small in config.ini so the
// tests need not wait a minute.

#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/dav_e2e.hpp"
#include "support/process_stats.hpp"
#include "support/raw_client.hpp"

namespace pellix::e2e {
namespace {

constexpr const char* kDatabase = "runtime/data/veda.db";

long peakRssKb(pid_t pid) { return support::ProcStatus(pid, "VmHWM"); }

// Reads and drops what the server sent until it closes: true once it has,
// false when it has not within limit.
bool closedWithin(support::RawClient& c, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{c.Fd(), POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char scratch[65536];
        const ssize_t n = ::recv(c.Fd(), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
}

class SlowClients : public DavE2E {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<support::Pellix>(support::PellixOptions{
            .set = {{"secure", "admin_password", kAdminPassword},
                    {"server", "first_byte_timeout", "1"},
                    {"server", "keepalive_timeout", "1"},
                    {"server", "stall_timeout", "2"}}});
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        admin_ = signIn("admin", kAdminPassword);
        mnt_ = server_->Dir() + "/mnt";
        fs::create_directories(mnt_);
        mountLocal("/", mnt_);
        ok(post("/admin/preference/site_update",
                {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                 {"global_sign", false}, {"sign_expiration", 0}},
                admin_));
    }

    // Counts once the server is quiet, the database's files left out (its
    // pool keeps connections open as it likes).
    void takeBaseline() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fds_ = support::OpenFds(server_->Pid(), kDatabase);
        threads_ = threadsOf(server_->Pid());
    }
    // A fresh request is answered while the clients under test hold on.
    void expectFreshRequestAnswered() {
        support::RawClient fresh(server_->Port());
        ASSERT_TRUE(fresh.Send("GET /dist/doc/README.md HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(fresh.Read().status, 200);
    }
    // Watched for a while: a pinned handler shows within milliseconds, as
    // the watcher adds a thread for each.
    void expectNoThreadHeld() {
        int most = 0;
        for (int i = 0; i < 10; ++i) {
            most = std::max(most, threadsOf(server_->Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        EXPECT_LE(most, threads_ + 2) << "clients hold threads";
    }

    int fds_ = 0;
    int threads_ = 0;
};

std::vector<std::unique_ptr<support::RawClient>> connect(std::uint16_t port, int n, int receiveBuffer = 0) {
    std::vector<std::unique_ptr<support::RawClient>> clients;
    for (int i = 0; i < n; ++i) clients.push_back(std::make_unique<support::RawClient>(port, receiveBuffer));
    return clients;
}

TEST_F(SlowClients, ABodyTrickledAfter100ContinueHoldsNoThread) {
    const std::string body = R"({"username":"nobody","password":"wrong"})";
    // Each from an address of its own, so the failed sign-ins are answered
    // rather than throttled.
    const auto head = [&](int i) {
        return "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
               "X-Real-IP: 198.51.100." +
               std::to_string(i) + "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n";
    };
    expectFreshRequestAnswered();
    takeBaseline();

    auto clients = connect(server_->Port(), 48);
    for (int i = 0; i < static_cast<int>(clients.size()); ++i) {
        auto& c = clients[i];
        ASSERT_TRUE(c->Send(head(i + 1)));
        ASSERT_EQ(c->Read(true).status, 100);
        ASSERT_TRUE(c->Send(body.substr(0, 1)));
    }
    expectNoThreadHeld();
    expectFreshRequestAnswered();

    // The bodies, once complete, are answered: nothing was lost waiting.
    for (auto& c : clients) ASSERT_TRUE(c->Send(body.substr(1)));
    for (auto& c : clients) {
        const auto r = c->Read();
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("\"code\""), std::string::npos) << r.body;
    }
}

// The largest script the start page names: the web client's code, served
// from the bytes built into the program.
std::string largestClientScript(support::Pellix& server) {
    const std::string page = server.Client().Get("/").body;
    std::string best;
    std::size_t bestSize = 0;
    for (std::size_t at = 0; (at = page.find("/dist/", at)) != std::string::npos; ++at) {
        const std::string path = page.substr(at, page.find('"', at) - at);
        if (!path.ends_with(".js")) continue;
        const std::size_t size = server.Client().Get(path).body.size();
        if (size > bestSize) best = path, bestSize = size;
    }
    return bestSize > 544'000 ? best : std::string();
}

TEST_F(SlowClients, MultiRangeDownloadsNeverReadHoldNoThreadAndAreCutOff) {
    const std::string script = largestClientScript(*server_);
    ASSERT_FALSE(script.empty()) << "no script of the web client above 544 kB";
    // A file's parts of 16 KiB are read into the answer rather than sent
    // from the file, so these answers fill memory, not only the socket.
    std::string file(8 << 20, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 23);
    writeFile("parts.bin", file);
    std::string ranges = "bytes=";
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t start = static_cast<std::uint64_t>(i) * 40'000;
        ranges += (i ? "," : "") + std::to_string(start) + "-" + std::to_string(start + 16'383);
    }
    struct Case {
        const char* what;
        std::string request;
        std::string lastPart;  // found in the whole answer
    };
    const std::vector<Case> cases = {
        {"the web client's code",
         "GET " + script + " HTTP/1.1\r\nHost: x\r\nRange: bytes=0-299999,300001-544000\r\n\r\n",
         server_->Client().Get(script).body.substr(300'001, 244'000)},
        {"a file's many parts", "GET /fd/parts.bin HTTP/1.1\r\nHost: x\r\nRange: " + ranges + "\r\n\r\n",
         file.substr(40'000 * 199, 16'384)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::RawClient whole(server_->Port());
        ASSERT_TRUE(whole.Send(c.request));
        const auto r = whole.Read();
        ASSERT_EQ(r.status, 206) << r.head;
        EXPECT_NE(r.body.find(c.lastPart), std::string::npos);
    }
    takeBaseline();

    std::vector<std::unique_ptr<support::RawClient>> readers;
    for (const Case& c : cases) {
        for (auto& r : connect(server_->Port(), 24, 4096)) {
            ASSERT_TRUE(r->Send(c.request));
            readers.push_back(std::move(r));
        }
    }
    expectNoThreadHeld();
    expectFreshRequestAnswered();
    // The clients take nothing for longer than the stall time-out: the
    // server lets go of each connection although the client keeps it.
    EXPECT_LE(support::FdsSettleAtMost(server_->Pid(), fds_, kDatabase, std::chrono::seconds(10)), fds_)
        << "connections of readers that took nothing are still open";
    for (auto& r : readers) ASSERT_TRUE(closedWithin(*r, std::chrono::seconds(3)));
}

TEST_F(SlowClients, SilentAndIdleConnectionsAreClosedInTime) {
    takeBaseline();
    auto silent = connect(server_->Port(), 100);
    support::RawClient kept(server_->Port());
    ASSERT_TRUE(kept.Send("GET /dist/doc/README.md HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto first = kept.Read();
    ASSERT_EQ(first.status, 200);
    EXPECT_FALSE(first.closed);

    // A second's limit each; the server's sweep looks four times per limit.
    for (auto& c : silent) {
        ASSERT_TRUE(closedWithin(*c, std::chrono::seconds(3))) << "a connection that sent nothing is kept";
    }
    EXPECT_TRUE(closedWithin(kept, std::chrono::seconds(3))) << "an idle keep-alive connection is kept";
    EXPECT_LE(support::FdsSettleAtMost(server_->Pid(), fds_, kDatabase, std::chrono::seconds(5)), fds_);
    expectFreshRequestAnswered();
}

TEST_F(SlowClients, TrickledBodiesShareABoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "RSS under a sanitizer shows its bookkeeping, not the server's";
#endif
    // Bodies of 100 KB, each but its last bytes sent at once: every one is
    // read ahead for its handler, which runs only once the body is whole.
    const std::string body(100'000, 'x');
    const std::string head = "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    expectFreshRequestAnswered();
    takeBaseline();
    std::ofstream("/proc/" + std::to_string(server_->Pid()) + "/clear_refs") << "5";  // restart the peak mark
    const long before = peakRssKb(server_->Pid());

    constexpr int kClients = 1000;
    auto clients = connect(server_->Port(), kClients);
    for (auto& c : clients) ASSERT_TRUE(c->Send(head + body.substr(0, 99'000)));
    // Within the stall time-out, a byte more each: they stay and the
    // server reads on.
    for (auto& c : clients) c->Send("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectFreshRequestAnswered();
    const long grown = peakRssKb(server_->Pid()) - before;
    clients.clear();

    // 99 MB arrived; what waits in memory is the bodies' shared budget
    // (16 MiB) and a small read buffer each, the rest in unlinked files.
    EXPECT_LT(grown, 48 * 1024) << "peak RSS grew by " << grown << " kB";
    EXPECT_LE(support::FdsSettleAtMost(server_->Pid(), fds_, kDatabase), fds_) << "temporary files left open";
}

TEST(ConnectionCap, ConnectionsBeyondTheCapAreRefusedAtOnce) {
    support::Pellix server({.set = {{"server", "max_connections", "40"}, {"server", "first_byte_timeout", "30"}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const std::string get = "GET /dist/doc/README.md HTTP/1.1\r\nHost: x\r\n\r\n";
    auto sockets = [&server] {
        int n = 0;
        for (const std::string& t : support::FdTargets(server.Pid())) n += t.find("-> socket:") != std::string::npos ? 1 : 0;
        return n;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the harness's probe has left
    const int before = sockets();
    auto held = connect(server.Port(), 40);
    for (int i = 0; i < 200 && sockets() < before + 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(sockets(), before + 40) << "the held connections were not all taken";

    support::RawClient refused(server.Port());
    refused.Send(get);  // the refusal may come first
    const auto r = refused.Read();
    EXPECT_EQ(r.status, 503) << r.head;
    EXPECT_TRUE(closedWithin(refused, std::chrono::seconds(3)));

    // Room again once some leave; the server serves on.
    held.resize(30);
    for (int i = 0; i < 100; ++i) {
        support::RawClient again(server.Port());
        again.Send(get);
        if (again.Read().status == 200) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no connection taken after others left";
}

}  // namespace
}  // namespace pellix::e2e
