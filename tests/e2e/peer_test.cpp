// The peer engine over two real instances of the executable: server B mounts
// a folder of server A and serves it as its own.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e.hpp"
#include "support/stored_token.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

using nlohmann::json;

// Runs two server processes and checks over HTTP that one can mount a folder of the other through
// the engine "pellix" and serve it as its own. The fixture starts A and B once for its tests,
// signs in to both as admin and gives A the folders, the folder password and the account that B
// will use. A test then mounts some part of A on B and looks at what B lists, hands out for
// download or reports as an error. Requests go through call(), which returns the whole envelope,
// and ok() unwraps those that must succeed. The TLS test starts servers of its own, because it
// needs other settings.
constexpr const char* kPeerAdminPassword = "246813";
constexpr const char* kPeerUser = "peeruser";
constexpr const char* kPeerPassword = "peer-secret-pw";

// One envelope call to a server.
json call(const support::Pellix& server, const std::string& path, const json& body, const std::string& token) {
    // An empty token leaves the Authorization header out, which is how signIn() gets its first
    // token. Failures reported by the server are expected to arrive with status 200 too: the
    // envelope's code tells them apart, so tests of refusals use this function as well.
    support::HeaderList headers{{"Content-Type", "application/json"}};
    if (!token.empty()) headers.emplace_back("Authorization", token);
    support::HttpResponse r = server.Client().Post(path, body.dump(), "application/json", headers);
    EXPECT_EQ(r.status, 200) << path << ": " << r.error << r.body;
    // With exceptions off, a body that is not JSON gives a discarded value, which the next check
    // reports together with the raw text.
    json j = json::parse(r.body, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.body;
    return j;
}

// A nonzero code is recorded as a failure but does not end the test, so the caller goes on with
// whatever data came back, possibly null.
json ok(const json& envelope) {
    EXPECT_EQ(envelope["code"], 0) << envelope.dump();
    return envelope["data"];
}

std::string signIn(const support::Pellix& server, const std::string& user, const std::string& password) {
    return ok(call(server, "/admin/login", {{"username", user}, {"password", password}}, ""))
        .value("token", "");
}

// Keeps the order of the listing, so comparing the result checks the sorting too. A null list
// gives no names.
std::vector<std::string> peerNames(const json& listing) {
    std::vector<std::string> out;
    if (listing.is_array()) {
        for (const json& e : listing) out.push_back(e["name"]);
    }
    return out;
}

// Moves on one character after a match, so overlapping matches count: "aa" is found twice in
// "aaa".
int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

support::PellixOptions serverOptions(std::vector<support::ConfigKey> more = {}) {
    support::PellixOptions o{.set = {{"secure", "admin_password", kPeerAdminPassword}}};
    for (auto& k : more) o.set.push_back(std::move(k));
    return o;
}

// The servers outlive a single test and mounts stay on B, so tests must pick mount paths that no
// other test uses.
class PeerE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files_ = std::make_unique<support::TempDir>();
        files_->Write("share/docs/a.txt", "hello peer");
        files_->Write("share/docs/b.txt", "bee");
        files_->Write("share/other/c.txt", "sea");
        files_->Write("share/secret/s.txt", "hush");
        files_->Write("local/mine.txt", "mine");

        a_ = std::make_unique<support::Pellix>(serverOptions());
        b_ = std::make_unique<support::Pellix>(serverOptions());
        ASSERT_TRUE(a_->Ready() && b_->Ready()) << a_->Stderr() << b_->Stderr();
        aAdmin_ = signIn(*a_, "admin", kPeerAdminPassword);
        bAdmin_ = signIn(*b_, "admin", kPeerAdminPassword);
        // The engine's settings travel as a string that itself holds JSON, hence the inner dump()
        // within a body that call() dumps again.
        ok(call(*a_, "/admin/storage/mount",
                {{"mount_path", "/share"}, {"engine", "native"},
                 {"extra", json{{"root_path", files_->Path().string() + "/share"}}.dump()}},
                aAdmin_));
        // Gives the folder a password on A, so that B has to supply it through folder_pwd when it
        // mounts this folder.
        ok(call(*a_, "/admin/folder/add_setting", {{"folder", "/share/secret"}, {"password", "pw"}}, aAdmin_));
        ok(call(*a_, "/admin/user/add", {{"username", kPeerUser}, {"password", kPeerPassword}, {"enable", true}},
                aAdmin_));
        // A storage on B that does not depend on A; localStillServes() lists it to show that a
        // failing peer leaves the rest of B working.
        ok(call(*b_, "/admin/storage/mount",
                {{"mount_path", "/local"}, {"engine", "native"},
                 {"extra", json{{"root_path", files_->Path().string() + "/local"}}.dump()}},
                bAdmin_));
        // B's own download addresses unsigned, so the tests can fetch them.
        ok(call(*b_, "/admin/preference/site_update",
                {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                 {"global_sign", false}, {"sign_expiration", 0}},
                bAdmin_));
    }
    static void TearDownTestSuite() {
        // The servers go first, since they serve folders inside files_.
        a_.reset();
        b_.reset();
        files_.reset();
    }

    static json peerExtra(const std::string& url, const std::string& root, const std::string& folderPwd = "",
                          const std::string& password = kPeerPassword) {
        return {{"url", url}, {"root_path", root}, {"folder_pwd", folderPwd}, {"username", kPeerUser},
                {"password", password}};
    }
    // Returns the envelope as it came, so a test can wrap it in ok() or examine the refusal.
    static json mount(support::Pellix& on, const std::string& token, const std::string& mountPath,
                      const json& extra) {
        return call(on, "/admin/storage/mount",
                    {{"mount_path", mountPath}, {"engine", "pellix"}, {"extra", extra.dump()}}, token);
    }
    static json list(const support::Pellix& on, const std::string& path, const std::string& token) {
        return call(on, "/file/list", {{"rpath", path}, {"password", ""}}, token);
    }
    static bool localStillServes() {
        return peerNames(ok(list(*b_, "/local", bAdmin_))["list"]) == std::vector<std::string>{"mine.txt"};
    }

    static inline std::unique_ptr<support::TempDir> files_;
    static inline std::unique_ptr<support::Pellix> a_;
    static inline std::unique_ptr<support::Pellix> b_;
    static inline std::string aAdmin_;
    static inline std::string bAdmin_;
};

TEST_F(PeerE2E, ListsGetsAndDownloadsThroughThePeer) {
    ok(mount(*b_, bAdmin_, "/peer", peerExtra(a_->BaseUrl(), "/share")));

    EXPECT_EQ(peerNames(ok(list(*b_, "/peer", bAdmin_))["list"]),
              (std::vector<std::string>{"docs", "other", "secret"}));
    json docs = ok(list(*b_, "/peer/docs", bAdmin_))["list"];
    ASSERT_EQ(peerNames(docs), (std::vector<std::string>{"a.txt", "b.txt"}));
    // Paths are translated to B's view: what A calls /share/docs/a.txt appears below B's mount
    // path.
    EXPECT_EQ(docs[0]["path"], "/peer/docs/a.txt");
    EXPECT_EQ(docs[0]["size"], 10);

    // The raw URL is A's own signed download address.
    json got = ok(call(*b_, "/file/get", {{"rpath", "/peer/docs/a.txt"}, {"password", ""}}, bAdmin_));
    const std::string raw = got["raw_url"];
    EXPECT_TRUE(raw.starts_with(a_->BaseUrl() + "/fd/share/docs/a.txt?sig=")) << raw;

    // B's download address sends the client on to A, which serves the bytes.
    support::HttpResponse redirect = b_->Client().Get("/fd/peer/docs/a.txt");
    ASSERT_EQ(redirect.status, 302) << redirect.body;
    const std::string location = redirect.Header("Location");
    // Both ways of asking B must yield the same address, signature included.
    EXPECT_EQ(location, raw);
    support::HttpClient toA(a_->BaseUrl());
    // The client is already bound to A's base URL, so just the path and the query with the
    // signature are passed on.
    const std::string onA = location.substr(a_->BaseUrl().size());
    EXPECT_EQ(toA.Get(onA).body, "hello peer");
    // Both ends of the range are inclusive: in "hello peer" the bytes 6 to 9 are the last four,
    // "peer".
    support::HttpResponse part = toA.Get(onA, {{"Range", "bytes=6-9"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "peer");

    // A file the peer does not have: the peer's own text.
    json missing = call(*b_, "/file/get", {{"rpath", "/peer/docs/none.txt"}, {"password", ""}}, bAdmin_);
    EXPECT_NE(missing["code"], 0);
    EXPECT_FALSE(missing["msg"].get<std::string>().empty());
}

TEST_F(PeerE2E, FolderPasswordAndWrongAccount) {
    ok(mount(*b_, bAdmin_, "/guarded", peerExtra(a_->BaseUrl(), "/share/secret", "pw")));
    EXPECT_EQ(peerNames(ok(list(*b_, "/guarded", bAdmin_))["list"]), (std::vector<std::string>{"s.txt"}));

    // Mounting succeeds without the folder password, because the account itself is good; the
    // refusal comes when the folder is listed.
    ok(mount(*b_, bAdmin_, "/unguarded", peerExtra(a_->BaseUrl(), "/share/secret", "")));
    json refused = list(*b_, "/unguarded", bAdmin_);
    EXPECT_EQ(refused["code"], 500);
    EXPECT_EQ(refused["msg"], "errAccessPwd");

    // A refused sign-in is the peer's text, and nothing is mounted.
    json bad = mount(*b_, bAdmin_, "/badaccount", peerExtra(a_->BaseUrl(), "/share", "", "wrong"));
    EXPECT_EQ(bad["code"], 500);
    EXPECT_EQ(bad["msg"], "errAuthAccount");
    // A path with no storage behind it is answered with success and a null list, not with an
    // error.
    EXPECT_TRUE(ok(list(*b_, "/badaccount", bAdmin_))["list"].is_null());
}

TEST_F(PeerE2E, UnreachableOrGarbledPeerFailsOnlyItsStorage) {
    // A peer that signs in and then answers nonsense, or far too much.
    std::atomic<int> mode{0};
    support::FakeServer liar({.tls = false}, [&](const support::FakeRequest& r) -> support::FakeResponse {
        // Signing in works in both modes, so the mount succeeds and the failure falls on the
        // listing.
        if (r.target == "/admin/login") {
            return {200, R"({"code":0,"msg":"success","data":{"username":"u","token":"t1"}})"};
        }
        if (mode == 0) return {200, "<html>not json</html>", "text/html"};
        // The 20 MiB of spaces stand inside the array, so the answer is still valid JSON and its
        // size is the reason left to refuse it.
        return {200, R"({"code":0,"msg":"success","data":{"list":[)" + std::string(20u << 20, ' ') + "]}}"};
    });
    ok(mount(*b_, bAdmin_, "/liar", peerExtra(liar.BaseUrl(), "/")));
    json garbled = list(*b_, "/liar", bAdmin_);
    EXPECT_EQ(garbled["msg"], "remote decode error");
    mode = 1;
    json huge = list(*b_, "/liar/other", bAdmin_);
    EXPECT_EQ(huge["msg"], "remote decode error");
    EXPECT_TRUE(localStillServes());

    // Nobody listens: the transport's text, and nothing is added.
    const std::uint16_t closed = support::FreePort();
    json dead = mount(*b_, bAdmin_, "/dead", peerExtra("http://127.0.0.1:" + std::to_string(closed), "/"));
    EXPECT_EQ(dead["code"], 500);
    EXPECT_FALSE(dead["msg"].get<std::string>().empty());
    EXPECT_TRUE(localStillServes());
}

TEST_F(PeerE2E, PeerRestartedWithANewSecretIsSignedInOnceAgain) {
    ok(mount(*b_, bAdmin_, "/again", peerExtra(a_->BaseUrl(), "/share")));
    // Loaded from its stored record, the storage signs in and keeps its token.
    b_->Restart(b_->Port());
    ASSERT_TRUE(b_->Ready()) << b_->Stderr();
    const std::string before = support::StoredToken(*b_, "/again");
    ASSERT_FALSE(before.empty());

    // Must be written before A restarts. It replaces the whole file, so the admin password is
    // given again beside the new secret, which invalidates the tokens A signed before.
    a_->WriteFile("config.ini", support::Pellix::RenderConfig(
                                    a_->Port(), false,
                                    {{"secure", "admin_password", kPeerAdminPassword},
                                     {"secure", "jwt_secret", "anotherJwtSecret"}}));
    a_->Restart(a_->Port());
    ASSERT_TRUE(a_->Ready()) << a_->Stderr();
    // Taken after the restart and before B's next call, so the difference in sign-ins below
    // belongs to that call.
    const std::string logBefore = a_->ReadFile("runtime/logs/run.log");

    // Not listed before, so not cached: B's old token is refused, B signs in
    // once and repeats the call.
    EXPECT_EQ(peerNames(ok(list(*b_, "/again/other", bAdmin_))["list"]), (std::vector<std::string>{"c.txt"}));
    const std::string after = support::StoredToken(*b_, "/again");
    EXPECT_NE(after, before);
    // The token B stored is used on A directly, which proves it is valid there. The three entries
    // are docs, other and secret.
    EXPECT_EQ(ok(call(*a_, "/file/list", {{"rpath", "/share"}, {"password", ""}}, after))["list"].size(), 3u);
    std::string logAfter;
    // The log may lag behind the answers. The three calls awaited are B's refused one, its repeat
    // and the direct one above; the wait ends after 50 rounds of 20 ms, about a second, and the
    // check then uses what was read.
    for (int i = 0; i < 50 && countOf(logAfter, "\"/file/list\"") < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        logAfter = a_->ReadFile("runtime/logs/run.log");
    }
    EXPECT_EQ(countOf(logAfter, "\"/admin/login\"") - countOf(logBefore, "\"/admin/login\""), 1) << logAfter;

    // No secret of the peer account reaches B's log or console.
    for (const std::string& secret : {std::string(kPeerPassword), before, after}) {
        EXPECT_EQ(b_->ReadFile("runtime/logs/run.log").find(secret), std::string::npos);
        EXPECT_EQ(b_->Stdout().find(secret), std::string::npos);
    }
}

TEST(PeerTlsE2E, PeerWithACertificateOfAPrivateCa) {
    support::Pellix a({.https = true, .privateCa = true, .set = {{"secure", "admin_password", kPeerAdminPassword}}});
    ASSERT_TRUE(a.Ready()) << a.Stderr();
    const std::string aAdmin = signIn(a, "admin", kPeerAdminPassword);
    support::TempDir dir;
    dir.Write("x.txt", "x");
    ok(call(a, "/admin/storage/mount",
            {{"mount_path", "/s"}, {"engine", "native"}, {"extra", json{{"root_path", dir.Path().string()}}.dump()}},
            aAdmin));
    const json extra = {{"url", a.BaseUrl()}, {"root_path", "/s"}, {"folder_pwd", ""}, {"username", "admin"},
                        {"password", kPeerAdminPassword}};

    // Trusted through ca_file.
    support::Pellix trusting(serverOptions({{"server", "ca_file", a.Dir() + "/ca.pem"}}));
    ASSERT_TRUE(trusting.Ready()) << trusting.Stderr();
    const std::string admin = signIn(trusting, "admin", kPeerAdminPassword);
    ok(call(trusting, "/admin/storage/mount",
            {{"mount_path", "/tls"}, {"engine", "pellix"}, {"extra", extra.dump()}}, admin));
    EXPECT_EQ(peerNames(ok(call(trusting, "/file/list", {{"rpath", "/tls"}, {"password", ""}}, admin))["list"]),
              (std::vector<std::string>{"x.txt"}));

    // Without it the certificate is refused: verification is never off.
    support::Pellix plain(serverOptions());
    ASSERT_TRUE(plain.Ready()) << plain.Stderr();
    // Mounting already fails, since signing in to the peer is part of it and needs the TLS
    // connection.
    json refused = call(plain, "/admin/storage/mount",
                        {{"mount_path", "/tls"}, {"engine", "pellix"}, {"extra", extra.dump()}},
                        signIn(plain, "admin", kPeerAdminPassword));
    EXPECT_EQ(refused["code"], 500);
    EXPECT_NE(refused["msg"].get<std::string>().find("certificate"), std::string::npos) << refused.dump();
}

}  // namespace
}  // namespace pellix::e2e
