/*
 * Checks a bounded, short-lived cache of sign-ins whose password has already been verified.
 * Remember stores an account under its name and password together with the generation read before
 * the account was loaded, and Find returns it while it is young enough and no Invalidate has come
 * since. An entry that Find refuses can still serve Vouches, which compares it with the account as
 * stored now. Time is passed in as an argument, so lifetimes are tested without sleeping.
 */
#include "logic/verified_credentials.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pellix::logic {
namespace {

using Clock = VerifiedCredentials::Clock;
using std::chrono::seconds;

// All accounts share ID 7, salt, hash and last login, and differ only in name. The address and
// second 1000 are what Find later compares with to decide whether a login has to be recorded.
model::User account(std::string name) {
    model::User u;
    u.ID = 7;
    u.Username = std::move(name);
    u.Salt = "salt-salt-salt-1";
    u.EncryptPwd = "0123456789abcdef0123456789abcdef";
    u.Enable = true;
    u.LoginIp = "192.0.2.1";
    u.LoginTime = util::Time{.unixSeconds = 1000};
    return u;
}

// The same second as the login time in account(), with other nanoseconds.
const util::Time kSecond1000{.unixSeconds = 1000, .nanos = 5};

TEST(VerifiedCredentials, FindsOnlyWhatIsStillGood) {
    const Clock::time_point t0 = Clock::now();
    struct Case {
        const char* what;
        // Between Remember (at t0) and Find.
        void (*meanwhile)(VerifiedCredentials&);
        std::string password;  // given to Find; Remember had "pw"
        Clock::duration after;
        bool found;
    };
    // The last case asks exactly 5 s after Remember with a lifetime of 5 s: the end of the
    // lifetime is already outside it.
    const Case cases[] = {
        {"the same credentials", [](VerifiedCredentials&) {}, "pw", seconds(1), true},
        {"another password", [](VerifiedCredentials&) {}, "pw2", seconds(1), false},
        {"a prefix of it", [](VerifiedCredentials&) {}, "p", seconds(1), false},
        {"after an account changed", [](VerifiedCredentials& c) { c.Invalidate(); }, "pw", seconds(1), false},
        {"past the lifetime", [](VerifiedCredentials&) {}, "pw", seconds(5), false},
    };
    for (const Case& c : cases) {
        // A new cache for each case, so an Invalidate or an expired entry does not reach the next
        // one.
        VerifiedCredentials cache(16, seconds(5));
        cache.Remember("erin", "pw", account("erin"), cache.Generation(), t0);
        c.meanwhile(cache);
        auto hit = cache.Find("erin", c.password, "192.0.2.1", kSecond1000, t0 + c.after);
        EXPECT_EQ(hit.has_value(), c.found) << c.what;
        if (hit) {
            EXPECT_EQ(hit->account.ID, 7u) << c.what;
            // Nothing of the password is handed back out.
            EXPECT_TRUE(hit->account.Salt.empty() && hit->account.EncryptPwd.empty()) << c.what;
        }
    }
    // A name and password that split the same bytes differently.
    VerifiedCredentials cache(16, seconds(5));
    cache.Remember("er", "inpw", account("er"), cache.Generation(), t0);
    // Both pairs join to "erinpw", so a key made by simply putting name and password together
    // would return er's account here.
    EXPECT_FALSE(cache.Find("erin", "pw", "192.0.2.1", kSecond1000, t0));
}

TEST(VerifiedCredentials, AStaleEntryVouchesOnlyForTheStoredHashItWasVerifiedWith) {
    const Clock::time_point t0 = Clock::now();
    VerifiedCredentials cache(16, seconds(5));
    cache.Remember("erin", "pw", account("erin"), cache.Generation(), t0);
    cache.Invalidate();  // a change elsewhere: the entry is no longer good...
    // Refused on two counts, the Invalidate and 6 s against a lifetime of 5 s. The refusal must
    // not drop the entry, as the cases below still need it.
    ASSERT_FALSE(cache.Find("erin", "pw", "192.0.2.1", kSecond1000, t0 + seconds(6)));

    model::User sameHash = account("erin");
    model::User newHash = account("erin");
    newHash.EncryptPwd = "$argon2id$v=19$m=7168,t=5,p=1$c29tZXNhbHQ$aGFzaGhhc2hoYXNoaGFzaA";
    model::User newSalt = account("erin");
    newSalt.Salt = "salt-salt-salt-2";
    model::User otherAccount = account("erin");
    otherAccount.ID = 8;
    model::User noHash = account("erin");
    noHash.Salt.clear();
    noHash.EncryptPwd.clear();
    // Apart from the first, each case departs from the remembered entry in one respect: password,
    // hash, salt, ID, or having no password at all. The name is the same throughout, so it is not
    // enough by itself.
    struct Case {
        const char* what;
        const model::User* stored;
        const char* password;
        bool vouches;
    } cases[] = {
        {"the same stored hash", &sameHash, "pw", true},  // ...but still vouches
        {"another password", &sameHash, "pw2", false},
        {"a password changed since", &newHash, "pw", false},
        {"a salt changed since", &newSalt, "pw", false},
        {"another account of the name", &otherAccount, "pw", false},
        {"an account without a password", &noHash, "pw", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cache.Vouches("erin", c.password, *c.stored), c.vouches) << c.what;
}

TEST(VerifiedCredentials, AnAccountReadBeforeAChangeIsNeverRemembered) {
    VerifiedCredentials cache(16, seconds(5));
    const std::uint64_t before = cache.Generation();  // then the account is read...
    cache.Invalidate();                               // ...while another request changes it
    // The generation passed in is older than the cache's own by now, so the account may predate
    // the change and is not stored. Reading Generation() after the account instead would let such
    // an old copy in.
    cache.Remember("erin", "pw", account("erin"), before, Clock::now());
    EXPECT_FALSE(cache.Find("erin", "pw", "192.0.2.1", kSecond1000, Clock::now()));
}

TEST(VerifiedCredentials, StaysWithinItsCapacity) {
    VerifiedCredentials cache(4, seconds(5));
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
        const std::string name = "user" + std::to_string(i);
        // Twenty names go into room for four, all at t0, so entries can go missing only through
        // the capacity and not through age.
        cache.Remember(name, "pw", account(name), cache.Generation(), t0);
    }
    int found = 0;
    for (int i = 0; i < 20; ++i) found += cache.Find("user" + std::to_string(i), "pw", "192.0.2.1", kSecond1000, t0) ? 1 : 0;
    // Only an upper bound: which of the older entries stay is left open.
    EXPECT_LE(found, 4);
    // The newest is always kept.
    EXPECT_TRUE(cache.Find("user19", "pw", "192.0.2.1", kSecond1000, t0));
}

TEST(VerifiedCredentials, ARecordIsDueOnceForEachNewAddressOrSecond) {
    VerifiedCredentials cache(16, seconds(5));
    const Clock::time_point t0 = Clock::now();
    cache.Remember("erin", "pw", account("erin"), cache.Generation(), t0);
    struct Step {
        const char* ip;
        std::int64_t second;
        bool due;
    };
    // The steps share one entry and depend on their order. Find itself moves the recorded address
    // and second forward, so the third step, equal to the second, is no longer due. Only the
    // latest address is kept, so returning to the first one is due again.
    const Step steps[] = {
        {"192.0.2.1", 1000, false},  // as recorded when verified
        {"192.0.2.9", 1000, true},   // another address
        {"192.0.2.9", 1000, false},  // already recorded by the step before
        {"192.0.2.9", 1001, true},   // the next second
        {"192.0.2.1", 1001, true},   // back to the first address
    };
    for (const Step& s : steps) {
        auto hit = cache.Find("erin", "pw", s.ip, util::Time{.unixSeconds = s.second}, t0);
        ASSERT_TRUE(hit) << s.ip << " " << s.second;
        EXPECT_EQ(hit->recordDue, s.due) << s.ip << " " << s.second;
        // The returned account already carries the address and second of this request, not those
        // stored at Remember.
        EXPECT_EQ(hit->account.LoginIp, s.ip);
        EXPECT_EQ(hit->account.LoginTime.unixSeconds, s.second);
    }
}

// Requests of many accounts sign in while others change accounts.
TEST(VerifiedCredentials, SharedByConcurrentSignInsAndChanges) {
    // Twelve names compete for eight places, so threads also push out each other's entries.
    VerifiedCredentials cache(8, seconds(5));
    std::vector<std::thread> threads;
    // Threads only count mismatches here; the one check is made after they have all been joined.
    std::atomic<int> mixedUp{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The threads start at user0, user7, user2 and user9 and step through the same
                // twelve names, so they meet on the same entries at different times.
                const std::string name = "user" + std::to_string((t * 7 + i) % 12);
                const util::Time now{.unixSeconds = 1000 + i / 500};
                if (auto hit = cache.Find(name, "pw", t % 2 ? "192.0.2.1" : "192.0.2.2", now, Clock::now())) {
                    if (hit->account.Username != name) ++mixedUp;
                } else {
                    cache.Remember(name, "pw", account(name), cache.Generation(), Clock::now());
                }
                // Each thread invalidates at its own offset, thread 1 at i = 1, 98, 195 and so on,
                // which gives 21 times in 2000 rounds.
                if (i % 97 == t) cache.Invalidate();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mixedUp.load(), 0);
}

}  // namespace
}  // namespace pellix::logic
