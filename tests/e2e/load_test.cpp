// Mixed load at 512 connections: listings, whole and ranged downloads,
// PROPFIND, PUT, sign-ins and administrative changes all at once. Every
// answer is checked; the server must not crash, its memory must stay flat
// once warm, and its descriptors must come back when the clients leave.
//
// The run lasts PELLIX_LOAD_SECONDS (20 by default; 60 for the full run):
//   PELLIX_LOAD_SECONDS=60 build/tests/e2e_tests --gtest_filter='Load.*'
// The client is one Asio event loop driving every connection, so the test
// needs no thread per connection on a small machine.

#include <sys/resource.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <utility>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/dav_e2e.hpp"
#include "support/process_stats.hpp"
#include "support/raw_client.hpp"

namespace pellix::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 512;

int loadSeconds() {
    const char* v = std::getenv("PELLIX_LOAD_SECONDS");
    const int n = v != nullptr ? std::atoi(v) : 0;
    return n > 0 ? n : 20;
}

// Deterministic bytes, different for every seed.
std::string pattern(std::size_t size, std::uint32_t seed) {
    std::string s(size, '\0');
    std::minstd_rand gen(seed + 1);
    for (char& c : s) c = static_cast<char>('a' + gen() % 26);
    return s;
}

// The database pool keeps up to its idle limit of connections open by
// design; every other descriptor must come back to its count.
struct FdCount {
    int other = 0;
    int database = 0;
};
FdCount countFds(const std::vector<std::string>& targets) {
    FdCount c;
    for (const std::string& t : targets) (t.find("veda.db") != std::string::npos ? c.database : c.other)++;
    return c;
}

// The tree the load works on, the tokens and texts the clients send, and
// what they found wrong. Driven from one thread.
class LoadRun {
public:
    struct Setup {
        std::uint16_t port;
        std::string blob;        // /load/blob.bin
        std::string adminToken;
        std::string basicAuth;   // WebDAV as admin
        std::string password;    // admin's
        json spare;              // the stored record of /spare
    };

    LoadRun(Setup setup, int connections, std::chrono::seconds duration)
        : s_(std::move(setup)), connections_(connections), duration_(duration) {}

    void Run() {
        deadline_ = Clock::now() + duration_;
        running_ = connections_;
        for (int i = 0; i < connections_; ++i) {
            asio::co_spawn(io_, session(i), asio::detached);
        }
        // A server that stops answering must fail the test, not hang it.
        asio::steady_timer watchdog(io_, deadline_ + std::chrono::seconds(120));
        watchdog.async_wait([this](boost::system::error_code ec) {
            if (!ec) {
                fail("the server stopped answering: " + std::to_string(running_) + " connections still waiting");
                io_.stop();
            }
        });
        io_.run_for(duration_ + std::chrono::seconds(121));
    }

    long Requests() const { return requests_; }
    // Steps of each kind and their mean time, for the report.
    std::string Summary() const {
        static constexpr const char* kNames[] = {"list",     "list spare", "download", "range",       "propfind",
                                                 "put+get", "sign-in",    "wrong sign-in", "storage update", "site update"};
        std::string out;
        for (int i = 0; i < kKinds; ++i) {
            const auto& k = perKind_[i];
            if (k.count == 0) continue;
            const auto mean = std::chrono::duration_cast<std::chrono::milliseconds>(k.total / k.count).count();
            out += std::string(kNames[i]) + ": " + std::to_string(k.count) + " in " + std::to_string(mean) + " ms each\n";
        }
        return out;
    }
    const std::vector<std::string>& Failures() const { return failures_; }
    long FailureCount() const { return failureCount_; }

private:
    using Request = bhttp::request<bhttp::string_body>;
    using Response = bhttp::response<bhttp::string_body>;

    enum class Kind { List, ListSpare, Whole, Range, Propfind, PutGet, Login, WrongLogin, StorageUpdate, SiteUpdate };
    static constexpr int kKinds = 10;
    struct KindStats {
        long count = 0;
        Clock::duration total{};
    };
    KindStats perKind_[kKinds];
    // One pass of every connection's cycle; administrative changes are the
    // rarer part of a real server's traffic.
    static constexpr Kind kCycle[] = {Kind::List,     Kind::Whole,     Kind::Range,         Kind::Propfind,
                                      Kind::PutGet,   Kind::Range,     Kind::ListSpare,     Kind::Login,
                                      Kind::List,     Kind::Range,     Kind::Propfind,      Kind::PutGet,
                                      Kind::Whole,    Kind::WrongLogin, Kind::StorageUpdate, Kind::SiteUpdate};

    void fail(std::string what) {
        ++failureCount_;
        if (failures_.size() < 20) failures_.push_back(std::move(what));
    }

    Request request(bhttp::verb verb, const std::string& target, std::string body = {}) {
        Request r{verb, target, 11};
        r.set(bhttp::field::host, "127.0.0.1");
        r.body() = std::move(body);
        r.prepare_payload();
        return r;
    }
    Request api(const std::string& target, const json& body, const std::string& token = {}) {
        Request r = request(bhttp::verb::post, target, body.dump());
        r.set(bhttp::field::content_type, "application/json");
        if (!token.empty()) r.set(bhttp::field::authorization, token);
        return r;
    }
    // Requests are built outside the coroutines: g++ 12 cannot keep braced
    // initializer lists in a coroutine's frame.
    Request listing(const std::string& path) {
        return api("/file/list", {{"rpath", path}, {"password", ""}}, s_.adminToken);
    }
    Request signIn(const std::string& password) {
        return api("/admin/login", {{"username", "admin"}, {"password", password}});
    }
    // A wrong sign-in from an address of its own: from one address they would
    // soon be slowed down with 429, which is not what this load measures. The
    // count goes on across runs (the warm-up's addresses are not used again).
    Request wrongSignIn() {
        Request r = signIn("wrong");
        static long wrongSignIns = 0;
        ++wrongSignIns;
        r.set("X-Real-IP", "198.18." + std::to_string(wrongSignIns / 256 % 256) + "." + std::to_string(wrongSignIns % 256));
        return r;
    }
    Request storageUpdate(int id, int n) {
        json record = s_.spare;
        record["remark"] = "connection " + std::to_string(id) + " step " + std::to_string(n);
        return api("/admin/storage/update", record, s_.adminToken);
    }
    Request siteUpdate(int n) {
        const json prefs = {{"title", "Load"}, {"logo", ""}, {"favicon", ""}, {"domain", ""},
                            {"notice", "step " + std::to_string(n)}, {"global_sign", false}, {"sign_expiration", 0}};
        return api("/admin/preference/site_update", prefs, s_.adminToken);
    }
    Request dav(bhttp::verb verb, const std::string& target, std::string body = {}) {
        Request r = request(verb, target, std::move(body));
        r.set(bhttp::field::authorization, s_.basicAuth);
        return r;
    }

    asio::awaitable<Response> exchange(tcp::socket& socket, beast::flat_buffer& buffer, Request req) {
        co_await bhttp::async_write(socket, req, asio::use_awaitable);
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        co_await bhttp::async_read(socket, buffer, parser, asio::use_awaitable);
        ++requests_;
        co_return parser.release();
    }

    // The envelope's code (-1 when the answer is no envelope).
    static int envelopeCode(const Response& r, json* data = nullptr) {
        if (r.result_int() != 200) return -1;
        json j = json::parse(r.body(), nullptr, false);
        if (!j.is_object() || !j.contains("code")) return -1;
        if (data != nullptr) *data = j["data"];
        return j["code"].get<int>();
    }
    static bool lists(const Response& r, const std::string& name) {
        json data;
        if (envelopeCode(r, &data) != 0 || !data.contains("list")) return false;
        for (const json& e : data["list"]) {
            if (e.value("name", "") == name) return true;
        }
        return false;
    }

    static std::string verdict(bool good, std::string why) { return good ? std::string() : std::move(why); }

    // One step of a connection; an empty text when every answer was right.
    asio::awaitable<std::string> step(Kind kind, int id, int n, tcp::socket& sock, beast::flat_buffer& buf,
                                      std::minstd_rand& rng) {
        switch (kind) {
        case Kind::List: {
            auto r = co_await exchange(sock, buf, listing("/load"));
            co_return verdict(lists(r, "blob.bin"), "list /load: " + r.body().substr(0, 300));
        }
        case Kind::ListSpare: {
            auto r = co_await exchange(sock, buf, listing("/spare"));
            co_return verdict(lists(r, "spare.txt"), "list /spare: " + r.body().substr(0, 300));
        }
        case Kind::Whole: {
            auto r = co_await exchange(sock, buf, request(bhttp::verb::get, "/fd/load/blob.bin"));
            co_return verdict(r.result_int() == 200 && r.body() == s_.blob, "download: " + std::to_string(r.result_int()) + ", " + std::to_string(r.body().size()) + " bytes");
        }
        case Kind::Range: {
            const std::size_t from = rng() % s_.blob.size();
            const std::size_t to = std::min(s_.blob.size() - 1, from + rng() % (256 * 1024));
            Request req = request(bhttp::verb::get, "/fd/load/blob.bin");
            req.set(bhttp::field::range, "bytes=" + std::to_string(from) + "-" + std::to_string(to));
            auto r = co_await exchange(sock, buf, std::move(req));
            const std::string range = "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                      std::to_string(s_.blob.size());
            co_return verdict(r.result_int() == 206 && r[bhttp::field::content_range] == range &&
                    r.body() == s_.blob.substr(from, to - from + 1), "range " + range + ": " + std::to_string(r.result_int()));
        }
        case Kind::Propfind: {
            Request req = dav(bhttp::verb::propfind, "/dav/load");
            req.set("Depth", "1");
            auto r = co_await exchange(sock, buf, std::move(req));
            co_return verdict(r.result_int() == 207 && r.body().find("blob.bin") != std::string::npos &&
                    r.body().ends_with("</D:multistatus>"), "propfind: " + std::to_string(r.result_int()) + " " + r.body().substr(0, 300));
        }
        case Kind::PutGet: {
            const std::string target = "/dav/up/c" + std::to_string(id) + ".bin";
            const std::string content = pattern(1 + rng() % (192 * 1024), static_cast<std::uint32_t>(id * 7919 + n));
            auto put = co_await exchange(sock, buf, dav(bhttp::verb::put, target, content));
            if (put.result_int() != 201 && put.result_int() != 204) {
                co_return "put: " + std::to_string(put.result_int()) + " " + put.body();
            }
            auto back = co_await exchange(sock, buf, dav(bhttp::verb::get, target));
            co_return verdict(back.result_int() == 200 && back.body() == content, "get after put: " + std::to_string(back.result_int()) + ", " + std::to_string(back.body().size()) +
                      " bytes of " + std::to_string(content.size()));
        }
        case Kind::Login: {
            auto r = co_await exchange(sock, buf, signIn(s_.password));
            json data;
            co_return verdict(envelopeCode(r, &data) == 0 && !data.value("token", "").empty(), "sign-in: " + r.body());
        }
        case Kind::WrongLogin: {
            Request wrong = wrongSignIn();
            const std::string from(wrong["X-Real-IP"]);
            auto r = co_await exchange(sock, buf, std::move(wrong));
            co_return verdict(envelopeCode(r) == 400 && r.body().find("errAuthAccount") != std::string::npos, "wrong sign-in from " + from + ": " + r.body());
        }
        case Kind::StorageUpdate: {
            auto r = co_await exchange(sock, buf, storageUpdate(id, n));
            co_return verdict(envelopeCode(r) == 0, "storage update: " + r.body());
        }
        case Kind::SiteUpdate: {
            auto r = co_await exchange(sock, buf, siteUpdate(n));
            co_return verdict(envelopeCode(r) == 0, "site update: " + r.body());
        }
        }
        co_return std::string("unknown step");
    }

    asio::awaitable<void> session(int id) {
        tcp::socket sock(io_);
        beast::flat_buffer buf;
        std::minstd_rand rng(static_cast<std::uint32_t>(id + 1));
        constexpr int kSteps = sizeof kCycle / sizeof kCycle[0];
        try {
            co_await sock.async_connect({asio::ip::address_v4::loopback(), s_.port}, asio::use_awaitable);
            for (int n = 0; Clock::now() < deadline_; ++n) {
                const Kind kind = kCycle[(id + n) % kSteps];
                const auto began = Clock::now();
                std::string wrong = co_await step(kind, id, n, sock, buf, rng);
                auto& k = perKind_[static_cast<int>(kind)];
                ++k.count;
                k.total += Clock::now() - began;
                if (!wrong.empty()) fail("connection " + std::to_string(id) + ": " + wrong);
            }
        } catch (const std::exception& e) {
            fail("connection " + std::to_string(id) + ": " + e.what());
        }
        boost::system::error_code ignored;
        sock.shutdown(tcp::socket::shutdown_both, ignored);
        sock.close(ignored);
        if (--running_ == 0) io_.stop();
    }

    Setup s_;
    int connections_;
    std::chrono::seconds duration_;
    Clock::time_point deadline_;
    asio::io_context io_{1};
    int running_ = 0;
    long requests_ = 0;
    long failureCount_ = 0;
    std::vector<std::string> failures_;
};

class Load : public DavE2E {
protected:
    static void SetUpTestSuite() {
        // Start the server with the soft descriptor limit most services get
        // (1,024): 512 connections, each with a file open, must still fit.
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &low);
        DavE2E::SetUpTestSuite();
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
};

TEST_F(Load, MixedRequestsAtFiveHundredConnections) {
    const std::string blob = pattern(512 * 1024, 42);
    writeFile("load/blob.bin", blob);
    for (int i = 0; i < 50; ++i) writeFile("load/small-" + std::to_string(i) + ".txt", "small");
    fs::create_directories(fs::path(mnt_) / "up");
    const std::string spareDir = server_->Dir() + "/spare";
    fs::create_directories(spareDir);
    std::ofstream(spareDir + "/spare.txt") << "spare";
    const std::uint64_t spareId = mountLocal("/spare", spareDir);
    const json spare = ok(post("/admin/storage/get", {{"id", spareId}}, admin_));
    // Download addresses work unsigned, as the site updates of the load keep them.
    ok(post("/admin/preference/site_update",
            {{"title", "Load"}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
             {"global_sign", false}, {"sign_expiration", 0}},
            admin_));

    const LoadRun::Setup setup{.port = server_->Port(),
                               .blob = blob,
                               .adminToken = admin_,
                               .basicAuth = basic("admin", kAdminPassword),
                               .password = kAdminPassword,
                               .spare = spare};
    // A few connections through every kind of request first, so that what
    // the server opens once (a storage's folder, the database pool) is open.
    LoadRun warmUp(setup, 16, std::chrono::seconds(2));
    warmUp.Run();
    ASSERT_EQ(warmUp.FailureCount(), 0) << (warmUp.Failures().empty() ? "" : warmUp.Failures().front());
    const pid_t pid = server_->Pid();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<std::string> fdsAtStart = support::FdTargets(pid);
    const FdCount fdsBefore = countFds(fdsAtStart);

    LoadRun run(setup, kConnections, std::chrono::seconds(loadSeconds()));
    std::vector<long> rss;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            rss.push_back(support::RssKb(pid));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    run.Run();
    sampling = false;
    sampler.join();

    ASSERT_TRUE(server_->Running()) << "the server ended under load:\n" << server_->Stderr();
    std::cout << "requests answered: " << run.Requests() << "\n" << run.Summary() << "RSS (kB, one per second):";
    for (long kb : rss) std::cout << ' ' << kb;
    std::cout << std::endl;
    EXPECT_EQ(run.FailureCount(), 0);
    for (const std::string& f : run.Failures()) ADD_FAILURE() << f;

    // Every connection is gone: the descriptors other than the database's
    // come back to their count, and the pool keeps at most its idle limit.
    std::vector<std::string> fdsAtEnd = support::FdTargets(pid);
    for (int i = 0; i < 200 && countFds(fdsAtEnd).other > fdsBefore.other; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fdsAtEnd = support::FdTargets(pid);
    }
    const FdCount fdsAfter = countFds(fdsAtEnd);
    EXPECT_EQ(fdsAfter.other, fdsBefore.other) << "descriptors other than the database's after the clients left";
    if (fdsAfter.other != fdsBefore.other) {
        std::cout << "descriptors before:\n";
        for (const std::string& t : fdsAtStart) std::cout << "  " << t << "\n";
        std::cout << "after:\n";
        for (const std::string& t : fdsAtEnd) std::cout << "  " << t << "\n";
    }
    EXPECT_LE(fdsAfter.database, 3 * 10 + 3);
    // And it still answers.
    EXPECT_EQ(server_->Client().Get("/fd/load/blob.bin").body, blob);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "RSS under a sanitizer shows its bookkeeping, not the server's";
#endif
    // Flat once warm: the second half of the run grows by less than a leak
    // of a few hundred bytes per request would add.
    ASSERT_GE(rss.size(), 6u);
    const std::size_t half = rss.size() / 2;
    long peakLate = 0;
    for (std::size_t i = half; i < rss.size(); ++i) peakLate = std::max(peakLate, rss[i]);
    EXPECT_LT(peakLate - rss[half], 24 * 1024) << "RSS grew by " << peakLate - rss[half] << " kB in the second half";
}

// 512 readers each in the middle of a download hold a connection and an
// open file each: with the usual soft limit that is every descriptor the
// server has, unless it raises its own limit. Others must still be served.
TEST_F(Load, FiveHundredDownloadsHeldOpenLeaveRoomForOthers) {
    const std::string big = pattern(4 * 1024 * 1024, 7);
    writeFile("held/big.bin", big);
    ok(post("/admin/preference/site_update",
            {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
             {"global_sign", false}, {"sign_expiration", 0}},
            admin_));
    // What the server opens once (the mirror directory, a storage's folder)
    // is open before counting.
    auto others = [&] {
        EXPECT_EQ(ok(post("/file/list", {{"rpath", "/held"}, {"password", ""}}, admin_))["list"][0]["name"], "big.bin");
        EXPECT_EQ(server_->Client().Get("/fd/held/big.bin").body, big);
        const long put = dav("PUT", "/dav/held/new.txt", {}, "new").status;
        EXPECT_TRUE(put == 201 || put == 204) << put;  // made, then replaced
    };
    others();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int fdsBefore = support::OpenFds(server_->Pid(), "veda.db");
    {
        std::vector<std::unique_ptr<support::RawClient>> readers;
        for (int i = 0; i < kConnections; ++i) {
            readers.push_back(std::make_unique<support::RawClient>(server_->Port(), 4096));
            ASSERT_TRUE(readers.back()->Send("GET /fd/held/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
        }
        for (auto& r : readers) ASSERT_EQ(r->Read(true).status, 200) << "reader " << (&r - readers.data());

        others();
    }
    EXPECT_LE(support::FdsSettleAtMost(server_->Pid(), fdsBefore, "veda.db"), fdsBefore);
}

}  // namespace
}  // namespace pellix::e2e
