// The Alipan engine in-process against the fake open platform over HTTPS.

#include "engines/alipan/alipan.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conf/conf.hpp"
#include "support/fake_alipan.hpp"

namespace pellix::alipan {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using support::FakeAlipan;

// Endpoint paths, which also serve as the keys under which the fake counts calls and keeps the
// last request body.
constexpr const char* kList = "/adrive/v1.0/openFile/list";
constexpr const char* kByPath = "/adrive/v1.0/openFile/get_by_path";
constexpr const char* kLink = "/adrive/v1.0/openFile/getDownloadUrl";

// The tests share one fake, so its call counts carry over from test to test and are compared as
// differences. The clock and the engines belong to the single test.
class AlipanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fake_ = std::make_unique<FakeAlipan>();
        // The fake must exist first, as it supplies the CA file that lets the engine accept its
        // HTTPS certificate.
        ASSERT_TRUE(conf::UseConfigText("[server]\r\nca_file = " + fake_->CaFile() + "\r\n"));
        // Each drive gets a file named after it, so a listing of the root shows which drive the
        // engine chose.
        for (const char* drive : {FakeAlipan::kDefaultDrive, FakeAlipan::kResourceDrive, FakeAlipan::kBackupDrive}) {
            fake_->AddFile(drive, std::string("/in-") + drive + ".txt", "x");
        }
        fake_->AddFolder(FakeAlipan::kResourceDrive, "/docs");
        for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) {
            fake_->AddFile(FakeAlipan::kResourceDrive, std::string("/docs/") + name, name);
        }
    }
    // Stops the fake at the end of the suite instead of leaving it to static destruction.
    static void TearDownTestSuite() { fake_.reset(); }

    // A mounted engine at /ali; extraJson is merged over the defaults.
    std::unique_ptr<Alipan> mounted(const json& extra = json::object(), bool relay = true) {
        json e = {{"space_type", "resource"}, {"root_id", "root"}, {"refresh_token", FakeAlipan::kRefreshToken}};
        // update replaces keys that are already there: {"space_type": "backup"} overrides
        // "resource" and leaves root_id and refresh_token alone.
        e.update(extra);
        // Without a relay the OAuth address is empty. The clock callback reads this fixture's
        // now_, so the engine must not outlive the test.
        auto engine = std::make_unique<Alipan>(
            Endpoints{.Domain = fake_->BaseUrl(), .ProxyOauthUrl = relay ? fake_->RelayUrl() : ""},
            [this] { return now_; });
        model::Storage record;
        record.MountPath = "/ali";
        engine->SetData(record);
        EXPECT_TRUE(engine->GetExtra().FillJson(e.dump()));
        // Mounting already renews the token, so a returned engine has made its first renewal call.
        // EXPECT is used because ASSERT can't return from a function with a result.
        Result<void> m = engine->Mount();
        EXPECT_TRUE(m) << m.error().text;
        return engine;
    }
    // Leaving id empty below the mount point makes the engine find the folder by its path.
    static msg::FileInfo folder(const std::string& path, const std::string& id = "") {
        msg::FileInfo f;
        f.Path = path;
        f.FileId = id;
        f.IsFolder = true;
        return f;
    }
    // A failed listing gives no names, so a comparison reports a mismatch instead of reading a
    // result that isn't there.
    static std::vector<std::string> names(const Result<std::vector<msg::FileInfo>>& r) {
        std::vector<std::string> out;
        if (r) {
            for (const auto& f : *r) out.push_back(f.Name);
        }
        return out;
    }

    // Begins at the clock's zero for each test and stands still until a test advances it, so
    // limits that depend on time behave the same on slow machines.
    std::chrono::steady_clock::time_point now_{};
    static inline std::unique_ptr<FakeAlipan> fake_;
};

TEST_F(AlipanTest, MountChoosesTheDriveAndTheMountPointNeedsNoLookup) {
    // The match is exact: an empty value and the capitalised "Resource" both end up on the default
    // drive.
    const struct {
        const char* spaceType;
        const char* drive;
    } cases[] = {{"resource", FakeAlipan::kResourceDrive},
                 {"backup", FakeAlipan::kBackupDrive},
                 {"", FakeAlipan::kDefaultDrive},
                 {"Resource", FakeAlipan::kDefaultDrive}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spaceType);
        auto engine = mounted({{"space_type", c.spaceType}});
        // Counted after mounting, so the comparison covers the List call alone.
        const int lookups = fake_->Calls(kByPath);
        auto listed = engine->List(folder("/ali"));
        ASSERT_TRUE(listed) << listed.error().text;
        EXPECT_EQ(fake_->Calls(kByPath), lookups);
        EXPECT_EQ(fake_->LastBody(kList)["parent_file_id"], "root");
        ASSERT_FALSE(listed->empty());
        // On the resource drive this also relies on the file being listed ahead of the docs
        // folder.
        EXPECT_EQ(listed->front().Name, std::string("in-") + c.drive + ".txt");
        EXPECT_EQ(listed->front().Path, std::string("/ali/in-") + c.drive + ".txt");
    }
}

TEST_F(AlipanTest, ListsEveryPageAndLooksUpPathsBelowTheMount) {
    auto engine = mounted();
    // Five files at two a page come as 2 + 2 + 1, hence the three list calls expected below.
    fake_->SetPageSize(2);
    const int before = fake_->Calls(kList);
    auto listed = engine->List(folder("/ali/docs"));
    // The page size lives in the shared fake, so it is put back before an assertion can end the
    // test.
    fake_->SetPageSize(100);
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_EQ(names(listed), (std::vector<std::string>{"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}));
    EXPECT_EQ(fake_->Calls(kList) - before, 3);
    // The mount path is cut off before the lookup: /ali/docs is asked for as /docs.
    EXPECT_EQ(fake_->LastBody(kByPath), (json{{"drive_id", FakeAlipan::kResourceDrive}, {"file_path", "/docs"}}));
    EXPECT_FALSE(listed->front().IsFolder);
    EXPECT_FALSE(listed->front().FileId.empty());
    // The first 19 characters run to the seconds, leaving out any fraction and the zone.
    EXPECT_EQ(util::FormatRFC3339(listed->front().Modified).substr(0, 19), "2024-03-02T11:30:00");

    auto top = engine->List(folder("/ali"));
    ASSERT_TRUE(top);
    auto docs = std::find_if(top->begin(), top->end(), [](const msg::FileInfo& f) { return f.Name == "docs"; });
    // Has to end the test on failure, because the next line dereferences the iterator.
    ASSERT_NE(docs, top->end());
    EXPECT_TRUE(docs->IsFolder);

    auto missing = engine->List(folder("/ali/nope"));
    ASSERT_FALSE(missing);
    // The platform's error code comes through as the error text.
    EXPECT_EQ(missing.error().text, "NotFound.File");
}

TEST_F(AlipanTest, LinkAsksForNineHundredSecondsAndKeepsThem) {
    auto engine = mounted();
    auto listed = engine->List(folder("/ali/docs"));
    ASSERT_TRUE(listed);
    auto link = engine->Link(listed->front());
    ASSERT_TRUE(link) << link.error().text;
    EXPECT_EQ(link->Url, fake_->BaseUrl() + "/dl/" + listed->front().FileId);
    EXPECT_EQ(link->Expire, 900s);
    // Comparing the whole body also catches fields that should not be sent.
    EXPECT_EQ(fake_->LastBody(kLink), (json{{"drive_id", FakeAlipan::kResourceDrive},
                                            {"file_id", listed->front().FileId}, {"expire_sec", 900}}));
}

TEST_F(AlipanTest, RenewalGoesToTheRelayOrThePlatformWithTheExactBody) {
    // The client fields must be present even when empty; the relay is called without credentials
    // of the storage's own.
    const json body = {{"grant_type", "refresh_token"}, {"refresh_token", FakeAlipan::kRefreshToken},
                       {"client_id", ""}, {"client_secret", ""}};
    auto viaRelay = mounted();
    EXPECT_EQ(fake_->LastBody("/alipan/access_token"), body);
    EXPECT_EQ(viaRelay->GetData()->Token, fake_->IssuedToken());
    EXPECT_TRUE(fake_->LastUserAgent("/alipan/access_token").starts_with("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    EXPECT_EQ(fake_->LastAuthorization("/alipan/access_token"), "");

    // Taken before the second mount: an unchanged count shows that the renewal with its own
    // credentials went past the relay.
    const int relayed = fake_->Calls("/alipan/access_token");
    auto own = mounted({{"client_id", "cid"}, {"client_secret", "csecret"}}, false);
    json ownBody = body;
    ownBody["client_id"] = "cid";
    ownBody["client_secret"] = "csecret";
    EXPECT_EQ(fake_->LastBody("/oauth/access_token"), ownBody);
    EXPECT_EQ(fake_->Calls("/alipan/access_token"), relayed);
    // The drive lookup follows the renewal and must already carry the new token.
    EXPECT_EQ(fake_->LastAuthorization("/adrive/v1.0/user/getDriveInfo"), "Bearer " + fake_->IssuedToken());
}

TEST_F(AlipanTest, FailedRenewalsSayWhy) {
    // The first three rows force an answer from the relay. The last has neither a relay nor client
    // credentials, so the message comes from the engine's own check.
    const struct {
        int status;
        const char* body;
        bool relay;
        const char* error;
    } cases[] = {
        {200, "{}", true, "auth url error"},
        {400, R"({"code":"InvalidParameter.RefreshToken","message":"refresh token is invalid"})", true,
         "refresh token is invalid"},
        {200, "not json", true, "remote decode error"},
        {0, "", false, "alipan token renewal needs client_id and client_secret in the storage's settings, "
                       "or a token relay as [alipan] oauth_url in config.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        fake_->FailRenewal(c.status, c.body);
        // Built by hand because mounted() expects the mount to succeed.
        Alipan engine({.Domain = fake_->BaseUrl(), .ProxyOauthUrl = c.relay ? fake_->RelayUrl() : ""});
        model::Storage record;
        record.MountPath = "/ali";
        engine.SetData(record);
        ASSERT_TRUE(engine.GetExtra().FillJson(R"({"refresh_token":"whatever"})"));
        Result<void> m = engine.Mount();
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().text, c.error);
    }
    // Clears the forced answer in the shared fake, which would otherwise fail the mounts of later
    // tests.
    fake_->FailRenewal(0, "");
}

TEST_F(AlipanTest, OnlyAnExpiredTokenIsRenewedAndOnlyOnce) {
    auto engine = mounted();
    msg::FileInfo docs = folder("/ali/docs", "root");

    // Another code fails at once, without renewal.
    int renewals = fake_->Renewals();
    fake_->FailNext(kList, 404, "NotFound.File");
    auto r = engine->List(docs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "NotFound.File");
    EXPECT_EQ(fake_->Renewals(), renewals);

    // Expired twice in a row: one renewal, one repetition, then its code.
    fake_->FailNext(kList, 401, "AccessTokenExpired", 2);
    r = engine->List(docs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "AccessTokenExpired");
    EXPECT_EQ(fake_->Renewals(), renewals + 1);

    // Many calls find the token expired together: one renewal between them.
    fake_->ExpireToken();
    // Read again, since the step above has already added a renewal.
    renewals = fake_->Renewals();
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 8; ++i) {
        // The threads just count successes, and the checks run after the joins. docs and engine
        // are captured by reference, so the joins must come before they go out of scope.
        threads.emplace_back([&] { succeeded += engine->List(docs) ? 1 : 0; });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded, 8);
    EXPECT_EQ(fake_->Renewals(), renewals + 1);
    EXPECT_EQ(engine->GetData()->Token, fake_->IssuedToken());
}

TEST_F(AlipanTest, CallLimiterRefusesBeforeSending) {
    auto engine = mounted();
    msg::FileInfo root = folder("/ali", "root");
    const int before = fake_->Calls(kList);
    // The clock stands still, so all 40 calls fall at the same instant and use up the allowance.
    // The 41st is refused, and the fake's count staying at 40 shows it was never sent.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(engine->List(root)) << i;
    auto refused = engine->List(root);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "too many requests");
    EXPECT_EQ(fake_->Calls(kList) - before, 40);
    // Moves the injected clock without sleeping; ten seconds later calls pass again.
    now_ += 10s;
    EXPECT_TRUE(engine->List(root));

    msg::FileInfo file;
    file.Path = "/ali/in-drive-resource.txt";
    // Link has a smaller allowance than List: ten calls use it up and the eleventh is refused.
    // Whether the file is found doesn't matter here, as long as none of the ten is turned away by
    // the limiter.
    for (int i = 0; i < 10; ++i) {
        auto link = engine->Link(file);
        EXPECT_TRUE(link || link.error().text == "NotFound.File") << link.error().text;
    }
    auto link = engine->Link(file);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text, "too many requests");
}

}  // namespace
}  // namespace pellix::alipan
