#include "logic/sign_in_throttle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pellix::logic {
namespace {

using Clock = SignInThrottle::Clock;
using std::chrono::seconds;

SignInThrottle::Policy smallPolicy() {
    return {.addressFreeFailures = 3,
            .accountFreeFailures = 5,
            .firstDelay = seconds(1),
            .longestDelay = seconds(8),
            .window = seconds(60),
            .addressCapacity = 8,
            .accountCapacity = 4};
}

// One attempt: from an address, for an account, at a second after the
// start; whether it is let in (and then whether it succeeds), or how long it
// is told to wait.
struct Attempt {
    std::string address;
    std::string account;
    int at;
    std::optional<int> wait;  // nullopt: let in
    bool succeeds = false;
};

void play(const char* what, const std::vector<Attempt>& attempts) {
    SignInThrottle throttle(smallPolicy());
    const Clock::time_point t0 = Clock::now();
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        const Attempt& a = attempts[i];
        const Clock::time_point now = t0 + seconds(a.at);
        auto admitted = throttle.Admit(a.address, a.account, now);
        const std::optional<int> got =
            admitted ? std::nullopt : std::optional<int>(std::chrono::ceil<seconds>(admitted.error()).count());
        EXPECT_EQ(got, a.wait) << what << ", attempt " << i + 1;
        if (admitted) {
            throttle.Settle(a.address, a.account, *admitted,
                            a.succeeds ? SignInThrottle::Outcome::Succeeded : SignInThrottle::Outcome::Failed, now);
        }
    }
}

TEST(SignInThrottle, SlowsDownRepeatedFailures) {
    play("free failures, then a delay that doubles",
         {{"a", "u", 0, {}}, {"a", "u", 0, {}}, {"a", "u", 0, {}},
          {"a", "u", 0, 1}, {"a", "u", 1, {}},   // waited the second: let in, and failed
          {"a", "u", 1, 2}, {"a", "u", 3, {}},
          {"a", "u", 3, 4}, {"a", "u", 7, {}},
          {"a", "u", 7, 8}, {"a", "u", 15, {}},
          {"a", "u", 15, 8}});                    // never longer than the longest
    play("a refused attempt is not counted",
         {{"a", "u", 0, {}}, {"a", "u", 0, {}}, {"a", "u", 0, {}},
          {"a", "u", 0, 1}, {"a", "u", 0, 1}, {"a", "u", 0, 1}, {"a", "u", 1, {}}, {"a", "u", 1, 2}});
    play("a success clears its address",
         {{"a", "u", 0, {}}, {"a", "u", 0, {}}, {"a", "u", 0, {}},
          {"a", "u", 1, {}, true},
          {"a", "v", 1, {}}, {"a", "v", 1, {}}, {"a", "v", 1, {}}, {"a", "v", 1, 1}});
    play("a count is forgotten a window after its last failure",
         {{"a", "u", 0, {}}, {"a", "u", 0, {}}, {"a", "u", 0, {}}, {"a", "u", 30, {}},
          {"a", "u", 90, {}}, {"a", "u", 90, {}}, {"a", "u", 90, {}}, {"a", "u", 90, 1}});
}

TEST(SignInThrottle, SimultaneousAttemptsAreHeldBackOnlyFromAnAddressThatHasFailed) {
    SignInThrottle throttle(smallPolicy());
    const Clock::time_point t0 = Clock::now();
    // A client that has not failed opens many connections at once.
    std::vector<SignInThrottle::Admission> clean;
    for (int i = 0; i < 10; ++i) {
        auto admitted = throttle.Admit("client", "u", t0);
        ASSERT_TRUE(admitted) << i;
        clean.push_back(*admitted);
    }
    for (auto a : clean) throttle.Settle("client", "u", a, SignInThrottle::Outcome::Succeeded, t0);
    // One that has: its attempts in flight count until they are settled.
    auto first = throttle.Admit("guesser", "u", t0);
    ASSERT_TRUE(first);
    throttle.Settle("guesser", "u", *first, SignInThrottle::Outcome::Failed, t0);
    int letIn = 0;
    for (int i = 0; i < 10; ++i) letIn += throttle.Admit("guesser", "u", t0).has_value();
    EXPECT_EQ(letIn, 2);  // up to the three free failures
    // A failure of the server's own counts for nobody.
    auto undecided = throttle.Admit("client2", "v", t0);
    ASSERT_TRUE(undecided);
    throttle.Settle("client2", "v", *undecided, SignInThrottle::Outcome::Undecided, t0);
    for (int i = 0; i < 3; ++i) {
        auto again = throttle.Admit("client2", "v", t0);
        ASSERT_TRUE(again) << i;
        throttle.Settle("client2", "v", *again, SignInThrottle::Outcome::Failed, t0);
    }
    EXPECT_FALSE(throttle.Admit("client2", "v", t0));
}

TEST(SignInThrottle, AGuessedAccountStaysOpenToAddressesThatHaveNotFailed) {
    play("the account's delay holds back addresses with failures only",
         {{"a1", "owner", 0, {}}, {"a2", "owner", 0, {}}, {"a3", "owner", 0, {}}, {"a4", "owner", 0, {}},
          {"a5", "owner", 0, {}},
          {"a1", "owner", 0, 1},                 // its own count is 1: held back by the account's 5
          {"a1", "other", 0, {}},                // another account: its own count only
          {"home", "owner", 0, {}, true},        // the owner, from an address that has not failed
          {"home", "owner", 0, {}, true},
          {"a2", "owner", 1, {}}});
    play("addresses are kept within their capacity, the least recent going first",
         {{"a", "u", 0, {}}, {"a", "u", 0, {}}, {"a", "u", 0, {}},
          {"b", "u1", 1, {}}, {"c", "u1", 1, {}}, {"d", "u1", 1, {}}, {"e", "u1", 1, {}}, {"f", "u1", 1, {}},
          {"g", "u1", 1, {}}, {"h", "u1", 1, {}}, {"i", "u1", 1, {}},
          {"a", "v", 1, {}},                     // pushed out by the eighth other address: starts over
          {"a", "v", 1, {}}, {"a", "v", 1, {}}, {"a", "v", 1, 1}});
}

// config.ini without throttle keys gives the policy the class was tuned
// with; each key sets its own member.
TEST(SignInThrottle, ThePolicyOfTheConfigurationDefaultsToTheClassOwn) {
    const SignInThrottle::Policy want, got = SignInThrottle::PolicyOf(conf::ThrottleSettings{});
    EXPECT_EQ(got.addressFreeFailures, want.addressFreeFailures);
    EXPECT_EQ(got.accountFreeFailures, want.accountFreeFailures);
    EXPECT_EQ(got.firstDelay, want.firstDelay);
    EXPECT_EQ(got.longestDelay, want.longestDelay);
    EXPECT_EQ(got.window, want.window);
    EXPECT_EQ(got.addressCapacity, want.addressCapacity);
    EXPECT_EQ(got.accountCapacity, want.accountCapacity);

    const SignInThrottle::Policy set = SignInThrottle::PolicyOf(
        {.addressFailures = 2, .accountFailures = 3, .firstDelay = seconds(4), .longestDelay = seconds(50),
         .window = seconds(600)});
    EXPECT_EQ(set.addressFreeFailures, 2u);
    EXPECT_EQ(set.accountFreeFailures, 3u);
    EXPECT_EQ(set.firstDelay, seconds(4));
    EXPECT_EQ(set.longestDelay, seconds(50));
    EXPECT_EQ(set.window, seconds(600));
}

}  // namespace
}  // namespace pellix::logic
