/*
 * Drives the auth checks through a real handler chain in memory and records which side came out:
 * the handler behind the check ran and saw an identity, or the chain stopped with a JSON envelope.
 * SetUp installs the configuration and the accounts, tokenOf() makes a token from an account's
 * stored PwdStamp, and run() sends one request with that token as its Authorization header. Tests
 * that change an account make the token first, so that the check has to notice the difference
 * between the token and the database.
 */
#include "middleware/auth.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "conf/conf.hpp"
#include "jwt/jwt.hpp"
#include "logic/users.hpp"
#include "model/db.hpp"
#include "support/memory_http.hpp"
#include "unit/logic/init_test_db.hpp"
#include "util/json.hpp"

namespace pellix::middleware {
namespace {

// An admitted request leaves envelope null and sets identity; a refused one does the reverse. A
// body that is not JSON turns into the string "unparsable", so it cannot pass for an empty answer.
struct Outcome {
    int httpStatus = 0;
    util::Json envelope;                  // null when the chain went on
    std::optional<std::string> identity;  // who the handler saw, if it ran
};

class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(conf::UseConfigText("[secure]\njwt_secret = middleware-test\n").has_value());
        // Tests look up "admin" and "guest" by name and the loop below adds neither, so both have
        // to exist before a test body starts.
        ASSERT_TRUE(logic::checkDefaultUser().has_value());
        // Only the first element spells out std::pair: it fixes the element type of the list, and
        // the other braces convert to it.
        for (auto [name, enable] : {std::pair{"bob", true}, {"carl", false}, {"dave", true}}) {
            model::User u;
            u.Username = name;
            u.Password = "pw";
            u.Enable = enable;
            ASSERT_TRUE(logic::AddUser(u).has_value());
        }
    }

    // The token carries the stamp stored at the moment of the call. Taken before a password
    // change, it keeps the old stamp.
    static std::string tokenOf(const std::string& name) {
        auto u = model::GetUserByName(name).value();
        return jwt::GenToken(name, u.PwdStamp).value();
    }

    static Outcome run(const http::HandlerFunc& check, std::optional<std::string> authorization) {
        http::Request req;
        req.method = "POST";
        req.path = "/file/list";
        // No value leaves the header out altogether, while an empty string sends an empty header;
        // the table below has a row for each.
        if (authorization) req.headers.Set("Authorization", *authorization);
        support::MemoryWriter w;
        http::Context ctx(req, w);
        Outcome out;
        http::HandlersChain chain{check, [&out](http::Context& c) {
                                      const auto* u = c.GetAs<model::User>("identity");
                                      out.identity = u ? u->Username : "<none>";
                                  }};
        // The context receives a pointer, so the chain has to live until Next() has returned.
        ctx.SetChain(&chain);
        ctx.Next();
        out.httpStatus = w.Status();
        if (!w.body.empty()) out.envelope = util::ParseJson(w.body).value_or(util::Json("unparsable"));
        return out;
    }

    testing::TempDatabase db_;
    logic::SignInThrottle throttle_{logic::SignInThrottle::Policy{}};
};

TEST_F(AuthTest, ChecksRunInOrderWithTheirCodes) {
    const std::string bob = tokenOf("bob"), carl = tokenOf("carl"), dave = tokenOf("dave");
    const std::string admin = tokenOf("admin");
    // Name and stamp match a valid token, so the time argument is the one thing that can make this
    // token fail.
    const std::string expired = jwt::GenTokenAt("bob", model::GetUserByName("bob")->PwdStamp, 1'000'000'000).value();
    // The token was made while dave still existed, so it outlives its account.
    ASSERT_TRUE(model::DeleteUser(model::GetUserByName("dave")->ID).has_value());

    const auto P = PermissiveAuth(), E = EnforcingAuth(), S = StrictAuth();
    // The rows fix the order of the checks. An expired token of bob, who is no admin, gets 401
    // from the strict check, so the token is judged before the role. Disabled carl gets 403 there
    // but 401 "user disabled" from the enforcing check, so the role is judged before the account
    // state.
    struct Case {
        const char* name;
        http::HandlerFunc check;
        std::optional<std::string> header;
        std::int64_t code;  // 0: admitted
        const char* text;   // message, or the identity when admitted
    } cases[] = {
        {"permissive, no token, guest disabled", P, std::nullopt, 401, "errMustLogin"},
        {"permissive, empty header", P, std::string(), 401, "errMustLogin"},
        {"enforcing, no token", E, std::nullopt, 401, "errMustLogin"},
        {"strict, no token", S, std::nullopt, 401, "errMustLogin"},
        {"permissive, token", P, bob, 0, "bob"},
        {"enforcing, token", E, bob, 0, "bob"},
        {"strict, non-admin", S, bob, 403, "no permission"},
        {"strict, admin", S, admin, 0, "admin"},
        {"strict, disabled non-admin", S, carl, 403, "no permission"},
        {"enforcing, disabled", E, carl, 401, "user disabled"},
        {"permissive, disabled", P, carl, 401, "user disabled"},
        {"enforcing, deleted account", E, dave, 401, "user disabled"},
        {"strict, deleted account", S, dave, 403, "no permission"},
        {"bearer scheme word", E, "Bearer " + bob, 401, "errTokenInvalid"},
        {"garbage", P, std::string("x.y.z"), 401, "errTokenInvalid"},
        {"expired", S, expired, 401, "errTokenExpired"},
    };
    for (const auto& c : cases) {
        Outcome o = run(c.check, c.header);
        // A refusal is still HTTP 200; the verdict travels in the envelope's code.
        EXPECT_EQ(o.httpStatus, 200) << c.name;
        if (c.code == 0) {
            EXPECT_TRUE(o.envelope.is_null()) << c.name << ": " << o.envelope.dump();
            EXPECT_EQ(o.identity, std::optional<std::string>(c.text)) << c.name;
        } else {
            EXPECT_FALSE(o.identity.has_value()) << c.name << ": the chain must stop";
            // Comparing the dumped text covers the whole envelope, including the null data member.
            EXPECT_EQ(o.envelope.dump(),
                      util::Json({{"code", c.code}, {"msg", c.text}, {"data", nullptr}}).dump())
                << c.name;
        }
    }
}

TEST_F(AuthTest, GuestRunsPermissiveRoutesOnceEnabled) {
    model::User guest = model::GetUserByName("guest").value();
    guest.Enable = true;
    ASSERT_TRUE(logic::EnableUser(guest).has_value());
    EXPECT_EQ(run(PermissiveAuth(), std::nullopt).identity, "guest");
    // Enabling guest opens the permissive check only; the enforcing one still wants a token.
    EXPECT_EQ(run(EnforcingAuth(), std::nullopt).envelope["msg"], "errMustLogin");
}

TEST_F(AuthTest, ANewPasswordEndsOlderTokensOfThatAccountOnly) {
    const std::string bobOld = tokenOf("bob"), admin = tokenOf("admin");
    model::User bob = model::GetUserByName("bob").value();
    bob.Password = "changed";
    ASSERT_TRUE(logic::UpdateUser(bob).has_value());

    EXPECT_EQ(run(EnforcingAuth(), bobOld).envelope["msg"], "user status changed");
    EXPECT_EQ(run(StrictAuth(), admin).identity, "admin");
    // Signing in again yields a token with the new stamp, which is admitted where bobOld was
    // refused.
    auto fresh = logic::Auth(throttle_, "bob", "changed", "");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(run(EnforcingAuth(), fresh->Token).identity, "bob");
}

TEST_F(AuthTest, IdentityIsReadFreshForEachRequest) {
    const std::string token = tokenOf("bob");
    model::User bob = model::GetUserByName("bob").value();
    bob.Perm = 63;
    ASSERT_TRUE(logic::UpdateUser(bob).has_value());

    http::Request req;
    req.headers.Set("Authorization", token);
    support::MemoryWriter w;
    http::Context ctx(req, w);
    // Stays -1 if the handler never runs, so a stopped chain cannot look like a pass.
    std::int64_t seenPerm = -1;
    http::HandlersChain chain{EnforcingAuth(), [&](http::Context& c) { seenPerm = c.GetAs<model::User>("identity")->Perm; }};
    ctx.SetChain(&chain);
    ctx.Next();
    // The token is older than the change of Perm, so 63 can only come from the stored record.
    EXPECT_EQ(seenPerm, 63);
}

TEST_F(AuthTest, ADatabaseFailureIsRefusedWith401) {
    const std::string token = tokenOf("bob");
    model::CloseDb();
    for (const auto& check : {PermissiveAuth(), EnforcingAuth()}) {
        Outcome o = run(check, token);
        EXPECT_FALSE(o.identity.has_value());
        EXPECT_EQ(o.envelope["code"], 401);
        EXPECT_FALSE(o.envelope["msg"].get<std::string>().empty());
    }
    // Without a token the permissive check depends on the guest account, so it too is refused when
    // the database is closed.
    Outcome guest = run(PermissiveAuth(), std::nullopt);
    EXPECT_EQ(guest.envelope["code"], 401);
    EXPECT_FALSE(guest.identity.has_value());
    db_.Reopen();
}

}  // namespace
}  // namespace pellix::middleware
