// An Alipan platform that stops answering or answers garbage, through the
// real executable: every listing, entry and download of the Alipan storage
// fails with a clear error within [server] remote_timeout, the server stays
// up, a local storage keeps serving meanwhile, the log names the failure,
// and nothing garbled is stored in place of a good token.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/api_e2e.hpp"
#include "support/fake_alipan.hpp"
#include "support/stored_token.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

using namespace std::chrono_literals;
using support::FakeAlipan;
using support::FakeResponse;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutSeconds = 2;

// Answers no client library would take for one of the platform's.
struct Garbage {
    const char* name;
    FakeResponse answer;
    const char* msg;  // part of the text the client sees
};
const std::vector<Garbage>& garbage() {
    static const std::vector<Garbage> cases{
        {"not json", {200, "<html>busy</html>", "text/html"}, "remote decode error"},
        {"truncated json", {200, R"({"items":[{"file_id":"x","na)"}, "remote decode error"},
        {"members of the wrong type", {200, R"({"items":"a","url":5,"access_token":5})"}, ""},
        {"item members of the wrong type",
         {200, R"({"items":[{"file_id":1,"name":7,"size":"big","type":[],"updated_at":3}],"url":["x"]})"}, ""},
        {"json that is no object", {200, "[1,2]"}, "remote decode error"},
        {"html error page", {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"}, "502"},
        {"empty body with 200", {200, ""}, ""},
        {"bad status line", {.raw = "HTTP/1.1 abc\r\n\r\n{}"}, ""},
        {"not http", {.raw = "SSH-2.0-OpenSSH_9.2\r\n\x01\x02 garbage"}, ""},
        {"cut off", {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"items\":["}, ""},
    };
    return cases;
}

class AlipanFault : public ApiE2E {
protected:
    static void SetUpTestSuite() {
        fake_ = std::make_unique<FakeAlipan>();
        const std::string drive = FakeAlipan::kResourceDrive;
        fake_->AddFolder(drive, "/docs");
        for (int i = 0; i < 5; ++i) {
            fake_->AddFolder(drive, "/docs/d" + std::to_string(i));
            fake_->AddFile(drive, "/docs/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
        }
        local_ = std::make_unique<support::TempDir>();
        local_->Write("mine.txt", "mine");
        server_ = std::make_unique<support::Pellix>(support::PellixOptions{
            .set = {{"secure", "admin_password", kAdminPassword},
                    {"server", "ca_file", fake_->CaFile()},
                    {"server", "remote_timeout", std::to_string(kTimeoutSeconds)},
                    {"alipan", "api_domain", fake_->BaseUrl()},
                    {"alipan", "oauth_url", fake_->RelayUrl()}}});
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        admin_ = signIn("admin", kAdminPassword);
        ok(post("/admin/preference/site_update",
                {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                 {"global_sign", false}, {"sign_expiration", 0}},
                admin_));
        mountLocal("/local", local_->Path().string());
    }
    static void TearDownTestSuite() {
        server_.reset();
        fake_.reset();
        local_.reset();
    }
    void TearDown() override { fake_->Behave(); }

    // A fresh Alipan storage, with a call limiter of its own, whose folder
    // "/docs" is listed (its entries' ids come from that cached listing).
    static std::string mountAlipan() {
        static int count = 0;
        const std::string at = "/ali" + std::to_string(++count);
        ok(post("/admin/storage/mount",
                {{"mount_path", at}, {"engine", "alipan"},
                 {"extra", json{{"space_type", "resource"}, {"root_id", "root"},
                                {"refresh_token", FakeAlipan::kRefreshToken}}.dump()}},
                admin_));
        ok(list(at + "/docs"));
        return at;
    }
    static json list(const std::string& path) { return post("/file/list", {{"rpath", path}, {"password", ""}}, admin_); }
    static json entry(const std::string& path) { return post("/file/get", {{"rpath", path}, {"password", ""}}, admin_); }
    static std::string log() { return server_->ReadFile("runtime/logs/run.log"); }

    // A failed call: the envelope's code 500 and a text holding part.
    static void expectFailed(const json& r, const std::string& part) {
        EXPECT_EQ(r["code"], 500) << r.dump();
        ASSERT_TRUE(r["msg"].is_string()) << r.dump();
        EXPECT_FALSE(r["msg"].get<std::string>().empty()) << r.dump();
        EXPECT_NE(r["msg"].get<std::string>().find(part), std::string::npos) << r.dump();
    }
    // The server is up and the local storage answers at once.
    static void expectOthersServe() {
        ASSERT_TRUE(server_->Running()) << server_->Stderr();
        const auto began = Clock::now();
        json r = list("/local");
        EXPECT_LT(Clock::now() - began, 1s) << "a local listing waited on the platform";
        ASSERT_EQ(r["code"], 0) << r.dump();
        EXPECT_EQ(r["data"]["list"][0]["name"], "mine.txt");
    }

    static inline std::unique_ptr<FakeAlipan> fake_;
    static inline std::unique_ptr<support::TempDir> local_;
};

// Listings, entries and downloads waiting on a silent platform end with the
// time-out's text once remote_timeout has passed; a local listing meanwhile
// answers at once.
TEST_F(AlipanFault, SilentPlatformFailsWithinTheTimeOutWhileOthersServe) {
    const std::string at = mountAlipan();
    fake_->Misbehave(FakeAlipan::kListPath, {.silent = true});
    fake_->Misbehave(FakeAlipan::kLinkPath, {.silent = true});
    const auto began = Clock::now();
    auto listing = std::async(std::launch::async, [&] { return list(at + "/docs/d0"); });
    auto entryGot = std::async(std::launch::async, [&] { return entry(at + "/docs/f0.txt"); });
    auto download = std::async(std::launch::async, [&] { return server_->Client().Get("/fd" + at + "/docs/f1.txt"); });
    std::this_thread::sleep_for(300ms);
    expectOthersServe();

    expectFailed(listing.get(), "timed out");
    expectFailed(entryGot.get(), "timed out");
    support::HttpResponse d = download.get();
    EXPECT_EQ(d.status, 500) << d.body;
    EXPECT_NE(d.body.find("timed out"), std::string::npos) << d.body;
    const auto took = Clock::now() - began;
    EXPECT_GE(took, std::chrono::seconds(kTimeoutSeconds) - 200ms);
    EXPECT_LT(took, std::chrono::seconds(kTimeoutSeconds) + 4s);
    EXPECT_NE(log().find("alipan remote execute err:"), std::string::npos) << log();
    EXPECT_NE(log().find("timed out"), std::string::npos) << log();
    expectOthersServe();

    fake_->Behave();
    ok(list(at + "/docs/d0"));
    EXPECT_FALSE(ok(entry(at + "/docs/f0.txt"))["raw_url"].get<std::string>().empty());
}

// Every kind of garbage in place of a listing or a download address: a
// clear error, never an empty listing or an address passed on, and the
// log names it.
TEST_F(AlipanFault, GarbledAnswersFailCleanly) {
    for (const Garbage& g : garbage()) {
        SCOPED_TRACE(g.name);
        const std::string at = mountAlipan();
        fake_->Misbehave(FakeAlipan::kListPath, g.answer);
        fake_->Misbehave(FakeAlipan::kLinkPath, g.answer);
        expectFailed(list(at + "/docs/d0"), g.msg);
        expectFailed(entry(at + "/docs/f0.txt"), g.msg);
        support::HttpResponse d = server_->Client().Get("/fd" + at + "/docs/f1.txt");
        EXPECT_EQ(d.status, 500) << d.body;
        EXPECT_FALSE(d.body.empty());
        EXPECT_NE(log().find("alipan remote"), std::string::npos);
        expectOthersServe();
        fake_->Behave();
        ok(list(at + "/docs/d0"));
    }
}

// A download address the platform garbles is never handed to a client: no
// header of the answer can be forged through it, no scheme but http(s).
TEST_F(AlipanFault, GarbledDownloadAddressIsRefused) {
    const char* urls[] = {"https://cdn.example/a\r\nSet-Cookie: forged=1", "javascript:alert(1)", "/relative",
                          "https://cdn.example/a b"};
    const std::string at = mountAlipan();
    int n = 0;
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        fake_->Misbehave(FakeAlipan::kLinkPath, {200, json{{"url", url}}.dump()});
        const std::string file = at + "/docs/f" + std::to_string(++n) + ".txt";
        expectFailed(entry(file), "remote decode error");
        support::HttpResponse d = server_->Client().Get("/fd" + file);
        EXPECT_EQ(d.status, 500) << d.body;
        EXPECT_TRUE(d.Header("Location").empty()) << d.Header("Location");
        EXPECT_TRUE(d.Header("Set-Cookie").empty());
    }
}

// Token renewals answered with garbage or silence: the call fails clearly,
// the stored access token stays, and the configured refresh token is still
// what renews once the relay answers again, also after a restart.
TEST_F(AlipanFault, GarbledTokenAnswersStoreNothing) {
    // The relay's own failures say "auth url error" when they carry no code.
    std::vector<Garbage> cases = garbage();
    for (Garbage& g : cases) g.msg = "";
    cases.push_back({"html error page", {502, "<html>Bad Gateway</html>", "text/html"}, "auth url error"});
    cases.push_back({"access token that is no token", {200, R"({"access_token":"t0k\r\nX-Injected: 1"})"}, ""});
    cases.push_back({"empty access token", {200, R"({"access_token":"","code":""})"}, "auth url error"});
    cases.push_back({"silent", {.silent = true}, "timed out"});
    std::string at;
    for (const Garbage& g : cases) {
        SCOPED_TRACE(g.name);
        at = mountAlipan();
        const std::string before = support::StoredToken(*server_, at);
        ASSERT_FALSE(before.empty());
        fake_->ExpireToken();
        fake_->Misbehave(FakeAlipan::kRelayPath, g.answer);
        const int renewals = fake_->Calls(FakeAlipan::kRelayPath);
        expectFailed(list(at + "/docs/d0"), g.msg);
        EXPECT_EQ(fake_->Calls(FakeAlipan::kRelayPath), renewals + 1);
        EXPECT_EQ(support::StoredToken(*server_, at), before);
        expectOthersServe();
        fake_->Behave();
    }
    EXPECT_NE(log().find("auth err:"), std::string::npos) << log();
    server_->Restart(server_->Port());
    ASSERT_TRUE(server_->Ready()) << server_->Stderr();
    fake_->ExpireToken();
    ok(list(at + "/docs/d1"));
    EXPECT_EQ(support::StoredToken(*server_, at), fake_->IssuedToken());
}

}  // namespace
}  // namespace pellix::e2e
