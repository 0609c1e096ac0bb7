/*
 * Checks a cache of shared, typed values with lifetimes, a purge that can be called or run in the
 * background, and use from several threads. Set stores a value with an optional lifetime, and Get
 * returns a pointer that is null when the value is missing, expired or of another type. Lifetime
 * tests replace the cache's clock with one they move by hand, while the background and thread
 * tests use real time.
 */
#include "memcache/memcache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pellix::memcache {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
class ManualClock {
public:
    void Advance(Duration d) { offset_ += d.count(); }
    std::function<Clock::time_point()> Fn() {
        // The function holds a pointer to this clock, so the clock must outlive the cache. The
        // tests declare it before the cache, which means it is destroyed after it.
        return [this] { return start_ + Duration(offset_.load()); };
    }

private:
    const Clock::time_point start_ = Clock::now();
    // Atomic, so the clock can be read on one thread while another moves it.
    std::atomic<Duration::rep> offset_{0};
};

std::shared_ptr<const std::string> text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

TEST(Memcache, LifetimesDefaultExplicitAndForever) {
    ManualClock clock;
    Cache c;
    c.SetClock(clock.Fn());
    c.Set("default", text("d"));
    // A zero lifetime stands for the default of 300 s, and a negative one for no expiry.
    c.Set("zero", text("z"), Duration::zero());
    c.Set("short", text("s"), 10s);
    c.Set("forever", text("f"), -1s);

    // One nanosecond before the end the value is still there; at exactly 10 s it is gone.
    clock.Advance(10s - 1ns);
    EXPECT_TRUE(c.Get<std::string>("short"));
    clock.Advance(1ns);
    EXPECT_FALSE(c.Get<std::string>("short"));

    // Brings the total to 300 s less 1 ns, since 10 s have already passed.
    clock.Advance(300s - 10s - 1ns);
    EXPECT_TRUE(c.Get<std::string>("default"));
    EXPECT_TRUE(c.Get<std::string>("zero"));
    clock.Advance(1ns);
    EXPECT_FALSE(c.Get<std::string>("default"));
    EXPECT_FALSE(c.Get<std::string>("zero"));

    clock.Advance(std::chrono::hours(24 * 365 * 100));
    ASSERT_TRUE(c.Get<std::string>("forever"));
    EXPECT_EQ(*c.Get<std::string>("forever"), "f");
}

TEST(Memcache, SetReplacesValueAndLifetime) {
    ManualClock clock;
    Cache c;
    c.SetClock(clock.Fn());
    c.Set("k", text("old"), 5s);
    clock.Advance(4s);
    c.Set("k", text("new"), 5s);
    clock.Advance(4s);
    // Now at 8 s: the first lifetime ended at 5 s, while the second runs from 4 s to 9 s.
    ASSERT_TRUE(c.Get<std::string>("k"));
    EXPECT_EQ(*c.Get<std::string>("k"), "new");
    EXPECT_EQ(c.Size(), 1u);
}

TEST(Memcache, AValueIsOnlyReadAsTheTypeItWasStoredAs) {
    Cache c;
    c.Set("k", std::make_shared<const int>(5));
    EXPECT_FALSE(c.Get<std::string>("k"));
    // The read as the wrong type gave null and left the value in place.
    ASSERT_TRUE(c.Get<int>("k"));
    EXPECT_EQ(*c.Get<int>("k"), 5);
    EXPECT_FALSE(c.Get<int>("missing"));
}

TEST(Memcache, PurgeDropsOnlyExpiredValues) {
    ManualClock clock;
    Cache c;
    c.SetClock(clock.Fn());
    c.Set("a", text("a"), 1s);
    c.Set("b", text("b"), 2s);
    c.Set("c", text("c"), -1s);
    clock.Advance(1s);
    // At 1 s only "a" has reached its end; "b" follows at 2 s and "c" never does.
    EXPECT_EQ(c.Purge(), 1u);
    EXPECT_EQ(c.Size(), 2u);
    clock.Advance(1s);
    EXPECT_EQ(c.Purge(), 1u);
    EXPECT_EQ(c.Size(), 1u);
}

TEST(Memcache, BackgroundPurgeRunsOnItsIntervalAndStopsWithTheCache) {
    auto c = std::make_unique<Cache>(1ms, 5ms);
    c->Set("a", text("a"));
    // Polls rather than sleeping once, and gives up after 2000 waits of at least 1 ms each.
    for (int i = 0; i < 2000 && c->Size() != 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(c->Size(), 0u);
    c.reset();  // joins the purge thread; a hang here fails the test by timeout
}

TEST(Memcache, ConcurrentReadersAndWritersSeeWholeValues) {
    Cache c(50ms, 1ms);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 20000; ++i) {
                const std::string key = "k" + std::to_string(i % 16);
                // Every third write lives for 1 ns, so readers also meet values that are just
                // expiring.
                c.Set(key, text(key + ":" + std::to_string(w)), (i % 3 == 0) ? 1ns : Duration::zero());
                if (i % 1000 == 0) c.Delete(key);
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!stop) {
                for (int k = 0; k < 16; ++k) {
                    const std::string key = "k" + std::to_string(k);
                    // Each value starts with its own key. The colon matters: without it, a value
                    // of k10 would pass as one of k1.
                    if (auto v = c.Get<std::string>(key); v && v->rfind(key + ":", 0) != 0) ++bad;
                }
            }
        });
    }
    threads[0].join();
    threads[1].join();
    // Readers loop until this is set, so it has to come after the writers are done and before the
    // readers are joined; joining them first would hang.
    stop = true;
    threads[2].join();
    threads[3].join();
    EXPECT_EQ(bad, 0);
}


// The process cache lives until the end: exiting, also from a forked child
// where its purge thread does not exist, must not wait for that thread.
TEST(MemcacheDeathTest, TheSharedCacheNeverDelaysAnExit) {
    // Creates the shared cache in the parent, before the death test starts its child.
    Shared().Set("k", text("v"));
    // std::exit runs the destructors of static objects, where a wait for the purge thread would
    // show up. Code 3 tells this exit from an ordinary one with 0.
    EXPECT_EXIT(
        {
            Shared().Set("child", text("c"));
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace pellix::memcache
