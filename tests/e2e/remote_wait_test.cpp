// Requests waiting on a slow remote storage hold up nobody else: local
// listings keep answering while hundreds of calls to a peer that needs five
// seconds are under way, and those calls finish together, not batch by batch.

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kWaiting = 500;
constexpr auto kPeerDelay = 5s;

// "Threads" and "VmRSS" of a process, as /proc tells them.
std::string threadsAndRss(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::string out;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:") || line.starts_with("VmRSS:")) out += line + "  ";
    }
    return out;
}

TEST(RemoteWaitE2E, SlowPeerHoldsUpNeitherLocalListingsNorItsOwnCalls) {
    support::FakeServer slowPeer({.tls = false}, [](const support::FakeRequest& r) -> support::FakeResponse {
        if (r.target == "/admin/login") {
            return {200, R"({"code":0,"msg":"success","data":{"username":"u","token":"t"}})"};
        }
        std::this_thread::sleep_for(kPeerDelay);
        return {200, R"({"code":0,"msg":"success","data":{"list":[],"topmd":"","readme":""}})"};
    });
    support::TempDir local;
    local.Write("mine.txt", "mine");
    support::Pellix server({.set = {{"secure", "admin_password", "246813"}, {"log", "enable", "false"}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    support::HttpClient admin = server.Client();
    const std::string token =
        json::parse(admin.Post("/admin/login", R"({"username":"admin","password":"246813"})").body)["data"]["token"];
    auto post = [&](support::HttpClient& c, const std::string& path, const json& body) {
        return json::parse(c.Post(path, body.dump(), "application/json", {{"Authorization", token}}).body, nullptr,
                           false);
    };
    ASSERT_EQ(post(admin, "/admin/storage/mount",
                   {{"mount_path", "/local"}, {"engine", "native"},
                    {"extra", json{{"root_path", local.Path().string()}}.dump()}})["code"],
              0);
    ASSERT_EQ(post(admin, "/admin/storage/mount",
                   {{"mount_path", "/slow"}, {"engine", "pellix"},
                    {"extra", json{{"url", slowPeer.BaseUrl()}, {"root_path", "/"}, {"username", "u"},
                                   {"password", "p"}}.dump()}})["code"],
              0);

    // Every client connects first (one small request each), so the clock
    // measures the server, not how fast this test can start 500 threads.
    std::atomic<int> answered{0};
    std::latch connected(kWaiting + 1);
    std::latch go(1);
    std::vector<std::thread> waiting;
    waiting.reserve(kWaiting);
    for (int i = 0; i < kWaiting; ++i) {
        waiting.emplace_back([&, i] {
            support::HttpClient c = server.Client();
            (void)c.Get("/preference");
            connected.count_down();
            go.wait();
            json r = post(c, "/file/list", {{"rpath", "/slow/d" + std::to_string(i)}, {"password", ""}});
            if (r.is_object() && r["code"] == 0) ++answered;
        });
    }
    connected.arrive_and_wait();
    const auto start = Clock::now();
    go.count_down();

    // Meanwhile local listings answer as ever.
    std::this_thread::sleep_for(1s);
    const std::string during = threadsAndRss(server.Pid());
    Clock::duration slowest{};
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        json r = post(admin, "/file/list", {{"rpath", "/local"}, {"password", ""}});
        slowest = std::max(slowest, Clock::now() - t0);
        ASSERT_EQ(r["code"], 0) << r.dump();
    }
    for (auto& t : waiting) t.join();
    const auto took = Clock::now() - start;
    std::cout << "[ remote wait ] " << kWaiting << " calls of " << kPeerDelay.count() << " s took "
              << std::chrono::duration<double>(took).count() << " s; slowest local listing meanwhile "
              << std::chrono::duration<double, std::milli>(slowest).count() << " ms; during the wait: " << during
              << "\n";

    EXPECT_EQ(answered, kWaiting);
#if !defined(__SANITIZE_THREAD__)
    // Generous bounds for a shared machine: what they rule out is a local
    // request queued behind a waiting call (it would take the peer's delay)
    // and the peer's answers awaited a few at a time (hundreds of seconds).
    // The race detector slows every access and thread start too much for
    // them to mean anything; there the test looks for races only.
    EXPECT_LT(slowest, kPeerDelay);
    EXPECT_LT(took, 6 * kPeerDelay);
#endif
}

}  // namespace
}  // namespace pellix::e2e
