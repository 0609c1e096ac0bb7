/*
 * Checks a limiter that counts calls per name in fixed time windows. The fixture gives it a clock
 * that reads now_, so tests move time by hand and never sleep, and allowed() counts how many calls
 * of a run get through.
 */
#include "apilimit/apilimit.hpp"

#include <gtest/gtest.h>

namespace pellix::apilimit {
namespace {

using namespace std::chrono_literals;

class LimiterTest : public ::testing::Test {
protected:
    LimiterTest() : limiter_([this] { return now_; }) {
        limiter_.SetLimit({{"list", {.MaxCount = 40, .Interval = 10s}}, {"getDownloadUrl", {.MaxCount = 10, .Interval = 10s}}});
    }
    int allowed(const std::string& name, int tries) {
        int n = 0;
        for (int i = 0; i < tries; ++i) n += limiter_.Allow(name) ? 1 : 0;
        return n;
    }

    // Declared before limiter_ so that it is initialised before the limiter can read it through
    // the callback.
    std::chrono::steady_clock::time_point now_{};
    ApiRateLimiter limiter_;
};

TEST_F(LimiterTest, WindowLetsMaxCountPassThenRefusesUntilItRunsOut) {
    EXPECT_EQ(allowed("list", 41), 40);
    EXPECT_EQ(allowed("getDownloadUrl", 11), 10);
    now_ += 9999ms;
    EXPECT_FALSE(limiter_.Allow("list"));
    now_ += 1ms;  // 10 s after the window began
    EXPECT_EQ(allowed("list", 41), 40);
}

TEST_F(LimiterTest, WindowBeginsAtTheFirstCallAfterTheLastOneRanOut) {
    now_ += 25s;
    EXPECT_TRUE(limiter_.Allow("list"));  // a new window from here
    now_ += 9s;
    // The window began at 25 s and one of its 40 calls is used, so 39 are left at 34 s.
    EXPECT_EQ(allowed("list", 40), 39);
    now_ += 1s;
    EXPECT_TRUE(limiter_.Allow("list"));
}

TEST_F(LimiterTest, UnknownNamesPassAndSetLimitRefillsAWindow) {
    EXPECT_EQ(allowed("others", 1000), 1000);
    EXPECT_EQ(allowed("list", 40), 40);
    // The new limit applies at once, although the old window was used up.
    limiter_.SetLimit({{"list", {.MaxCount = 2, .Interval = 10s}}});
    EXPECT_EQ(allowed("list", 5), 2);
    EXPECT_EQ(allowed("getDownloadUrl", 11), 10);  // other windows untouched
}

}  // namespace
}  // namespace pellix::apilimit
