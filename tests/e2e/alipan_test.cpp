// The Alipan engine through the real executable against the fake open
// platform, trusted through [server] ca_file.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e.hpp"
#include "support/stored_token.hpp"
#include "support/fake_alipan.hpp"

namespace pellix::e2e {
namespace {

using nlohmann::json;
using support::FakeAlipan;

// Starts one server process and one fake platform for the suite, mounts the fake's drives through
// the admin API, and judges each step by two things: what the server answers and how far the
// fake's call counters moved. A request goes through call to the server, which turns to the fake
// when its cache cannot answer, and ok unwraps the reply. Server, fake and counters are shared by
// the tests, so each test mounts under paths of its own and compares counters with a value read
// beforehand.
constexpr const char* kAlipanAdminPassword = "246813";

class AlipanE2E : public ::testing::Test {
protected:
    // The fake has to exist before the server, because its CA file, base URL and relay URL go into
    // the server's settings. Sign-in follows readiness, and the preference call follows sign-in
    // because it sends admin_.
    static void SetUpTestSuite() {
        fake_ = std::make_unique<FakeAlipan>();
        const std::string drive = FakeAlipan::kResourceDrive;
        fake_->AddFile(drive, "/top.txt", "top");
        fake_->AddFolder(drive, "/docs");
        aId_ = fake_->AddFile(drive, "/docs/a.txt", "alpha bytes");
        fake_->AddFolder(drive, "/docs/sub");
        fake_->AddFile(drive, "/docs/sub/deep.txt", "deep");
        fake_->AddFolder(drive, "/docs/later");
        fake_->AddFolder(drive, "/docs/failing");
        // The backup drive holds a single file found nowhere else, so a mount that picked the
        // wrong drive shows up in its listing.
        fake_->AddFile(FakeAlipan::kBackupDrive, "/backup.txt", "b");
        // The same names under the drive's root and under the folder a
        // mount shows as its root.
        const std::string other = FakeAlipan::kDefaultDrive;
        fake_->AddFolder(other, "/shared");
        fake_->AddFolder(other, "/shared/inner");
        // A decoy: resolving /shared/inner from the drive's root finds this file, while going down
        // from /home finds mine.txt.
        fake_->AddFile(other, "/shared/inner/drive-root.txt", "wrong");
        homeId_ = fake_->AddFolder(other, "/home");
        fake_->AddFolder(other, "/home/shared");
        fake_->AddFolder(other, "/home/shared/inner");
        mineId_ = fake_->AddFile(other, "/home/shared/inner/mine.txt", "mine");

        server_ = std::make_unique<support::Pellix>(support::PellixOptions{
            .set = {{"secure", "admin_password", kAlipanAdminPassword},
                    {"server", "ca_file", fake_->CaFile()},
                    {"alipan", "api_domain", fake_->BaseUrl()},
                    {"alipan", "oauth_url", fake_->RelayUrl()}}});
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
        admin_ = signIn();
        ok(call("/admin/preference/site_update",
                {{"title", ""}, {"logo", ""}, {"favicon", ""}, {"domain", ""}, {"notice", ""},
                 {"global_sign", false}, {"sign_expiration", 0}}));
    }
    static void TearDownTestSuite() {
        // The server goes first, so it never runs without the platform it was configured with.
        server_.reset();
        fake_.reset();
    }

    // The default token is read from admin_ at each call, not once at start-up; an empty token
    // leaves the header out. Parsing runs without exceptions, so a broken body becomes a value
    // that is no object and is reported here along with the transport error. The check does not
    // stop the test.
    static json call(const std::string& path, const json& body, const std::string& token = admin_) {
        support::HeaderList headers;
        if (!token.empty()) headers.emplace_back("Authorization", token);
        support::HttpResponse r = server_->Client().Post(path, body.dump(), "application/json", headers);
        json j = json::parse(r.body, nullptr, false);
        EXPECT_TRUE(j.is_object()) << path << ": " << r.error << r.body;
        return j;
    }
    // A wrong code is recorded but does not end the test, and data is returned either way.
    static json ok(const json& envelope) {
        EXPECT_EQ(envelope["code"], 0) << envelope.dump();
        return envelope["data"];
    }
    // Passes an empty token explicitly, since admin_ is filled from this very result.
    static std::string signIn() {
        return ok(call("/admin/login", {{"username", "admin"}, {"password", kAlipanAdminPassword}}, ""))["token"];
    }
    static json list(const std::string& path) { return call("/file/list", {{"rpath", path}, {"password", ""}}); }
    // Keeps the order of the reply, so comparisons also check the order. A list that is null or
    // otherwise no array gives an empty vector, as an empty folder does.
    static std::vector<std::string> alipanNames(const json& envelope) {
        std::vector<std::string> out;
        const json& l = envelope["data"]["list"];
        if (l.is_array()) {
            for (const json& e : l) out.push_back(e["name"]);
        }
        return out;
    }
    // The engine's own settings travel as JSON text inside the JSON body, hence the inner dump.
    // The default rootId mounts the whole drive; a folder's id mounts only what lies below it.
    static void mount(const std::string& mountPath, const std::string& spaceType,
                      const std::string& rootId = "root") {
        ok(call("/admin/storage/mount",
                {{"mount_path", mountPath},
                 {"engine", "alipan"},
                 {"extra", json{{"space_type", spaceType}, {"root_id", rootId},
                                {"refresh_token", FakeAlipan::kRefreshToken}}.dump()}}));
    }

    static inline std::unique_ptr<FakeAlipan> fake_;
    static inline std::unique_ptr<support::Pellix> server_;
    static inline std::string admin_;
    // Ids handed out by the fake; the expected download addresses end in them.
    static inline std::string aId_;
    static inline std::string homeId_;
    static inline std::string mineId_;
};

TEST_F(AlipanE2E, MountsTheChosenDriveAndListsThroughTheCache) {
    mount("/ali", "resource");
    mount("/backup", "backup");
    EXPECT_EQ(alipanNames(list("/backup")), (std::vector<std::string>{"backup.txt"}));

    // Read after both mounts and the backup listing, so that their calls do not count below.
    const int lookups = fake_->Calls(FakeAlipan::kByPathPath);
    const int lists = fake_->Calls(FakeAlipan::kListPath);
    EXPECT_EQ(alipanNames(list("/ali")), (std::vector<std::string>{"top.txt", "docs"}));
    EXPECT_EQ(fake_->Calls(FakeAlipan::kByPathPath), lookups);  // the mount point is root_id
    EXPECT_EQ(alipanNames(list("/ali")), (std::vector<std::string>{"top.txt", "docs"}));
    EXPECT_EQ(fake_->Calls(FakeAlipan::kListPath), lists + 1);  // the second from the cache

    // A folder whose parent was never listed is looked up by its path.
    EXPECT_EQ(alipanNames(list("/ali/docs/sub")), (std::vector<std::string>{"deep.txt"}));
    EXPECT_EQ(fake_->Calls(FakeAlipan::kByPathPath), lookups + 1);
    EXPECT_EQ(fake_->LastBody(FakeAlipan::kByPathPath)["file_path"], "/docs/sub");
    // One whose parent is cached takes its id from there.
    ok(list("/ali/docs"));
    EXPECT_EQ(fake_->Calls(FakeAlipan::kByPathPath), lookups + 1);
}

// The platform resolves paths from the drive's root; a mount of a folder
// below it finds its entries from its own root_id down.
TEST_F(AlipanE2E, MountOfASubFolderWalksDownFromItsRootId) {
    // The mount path equals the folder's name on the drive, but /home/shared/inner reaches the
    // engine's root as /shared/inner, which exists in both places.
    mount("/home", "default", homeId_);
    const int lookups = fake_->Calls(FakeAlipan::kByPathPath);
    EXPECT_EQ(alipanNames(list("/home/shared/inner")), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(server_->Client().Get("/fd/home/shared/inner/mine.txt").Header("Location"),
              fake_->BaseUrl() + "/dl/" + mineId_);
    // Neither the listing nor the download asked the platform to resolve a path.
    EXPECT_EQ(fake_->Calls(FakeAlipan::kByPathPath), lookups);

    // The levels walked are cached like any listing.
    const int lists = fake_->Calls(FakeAlipan::kListPath);
    EXPECT_EQ(alipanNames(list("/home/shared")), std::vector<std::string>{"inner"});
    EXPECT_EQ(fake_->Calls(FakeAlipan::kListPath), lists);

    // The gap is in the middle of the path: the walk cannot get past "none", and that must surface
    // as an error, not as an empty folder.
    json missing = list("/home/shared/none/deeper");
    EXPECT_EQ(missing["code"], 500);
    EXPECT_EQ(missing["msg"], "NotFound.File");
}

TEST_F(AlipanE2E, RawUrlAndDownloadRedirectToThePlatformsLinkCachedForItsLifetime) {
    mount("/ali2", "resource");
    const std::string url = fake_->BaseUrl() + "/dl/" + aId_;
    const int links = fake_->Calls(FakeAlipan::kLinkPath);
    for (int i = 0; i < 2; ++i) {
        json got = ok(call("/file/get", {{"rpath", "/ali2/docs/a.txt"}, {"password", ""}}));
        EXPECT_EQ(got["raw_url"], url);
        support::HttpResponse redirect = server_->Client().Get("/fd/ali2/docs/a.txt");
        EXPECT_EQ(redirect.status, 302);
        EXPECT_EQ(redirect.Header("Location"), url);
    }
    // Two rounds of an entry and a redirect make four requests for the address, yet the platform
    // is asked once.
    EXPECT_EQ(fake_->Calls(FakeAlipan::kLinkPath), links + 1);
    // Fetches the address straight from the fake, as a client following the redirect would, to
    // show that it leads to the file's bytes.
    EXPECT_EQ(support::HttpClient(fake_->BaseUrl(), fake_->CaFile()).Get("/dl/" + aId_).body, "alpha bytes");
}

TEST_F(AlipanE2E, ExpiredTokenIsRenewedOnceAndKept) {
    mount("/ali3", "resource");
    // Loaded from its stored record, the storage renews and keeps its token.
    server_->Restart(server_->Port());
    // The port is kept and nobody signs in again, so the calls below also rely on admin_ outliving
    // the restart.
    ASSERT_TRUE(server_->Ready()) << server_->Stderr();
    const std::string before = support::StoredToken(*server_, "/ali3");
    EXPECT_FALSE(before.empty());

    fake_->ExpireToken();
    const int renewals = fake_->Renewals();
    // This folder has not been listed under the mount yet, so the request must reach the platform
    // with the expired token.
    EXPECT_EQ(alipanNames(list("/ali3/docs/later")), std::vector<std::string>{});
    // The empty vector above would also come from a list that is no array, so the code is checked
    // as well. The renewal count below covers both listings.
    EXPECT_EQ(list("/ali3/docs/later")["code"], 0);
    EXPECT_EQ(fake_->Renewals(), renewals + 1);
    EXPECT_NE(fake_->IssuedToken(), before);
    EXPECT_EQ(support::StoredToken(*server_, "/ali3"), fake_->IssuedToken());

    // Refused again after the renewal: the platform's code, and a log entry.
    fake_->FailNext(FakeAlipan::kListPath, 401, "AccessTokenExpired", 2);
    // Two refusals are queued: the first sets off a renewal, the second meets the retry. With one,
    // the renewal would hide the failure.
    json failed = list("/ali3/docs/failing");
    EXPECT_EQ(failed["code"], 500);
    EXPECT_EQ(failed["msg"], "AccessTokenExpired");
    const std::string log = server_->ReadFile("runtime/logs/run.log");
    EXPECT_NE(log.find("alipan remote resp err:{Code:AccessTokenExpired Msg:failed on purpose}"), std::string::npos)
        << log;
    // Covers the refresh token, the access token from before the expiry and the latest one, in the
    // log as well as on standard output.
    for (const std::string& secret : {std::string(FakeAlipan::kRefreshToken), before, fake_->IssuedToken()}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(server_->Stdout().find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace pellix::e2e
