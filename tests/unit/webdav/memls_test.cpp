/*
 * Exercises the in-memory lock system directly: creating, refreshing, claiming, unlocking and
 * expiring locks. The time is an argument of each call, so expiry is tested with made-up times and
 * no waiting. A successful Claim returns a release object that keeps the locks held until it is
 * run or destroyed, which is why several tests use inner blocks. To show that nothing was left
 * behind, tests ask for an infinite lock on a wide path, which a remaining lock below it would
 * refuse.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "webdav/lock_system.hpp"

namespace {

using namespace pellix::webdav;
using namespace std::chrono_literals;

// A fixed starting point from which the tests count their times, so results do not depend on the
// clock.
const LockTime t0 = LockTime{} + 1000h;

LockDetails details(std::string root, bool zeroDepth, LockDuration d = kNoExpiry) {
    return LockDetails{.Root = std::move(root), .Duration = d, .OwnerXML = "<a>o</a>", .ZeroDepth = zeroDepth};
}

// Whether the lock token is alive at now; one that is, is claimed for its
// root and released again, as a request using it would.
bool alive(LockSystem& ls, LockTime now, const std::string& root, const std::string& token) {
    // Find has to come first. Once a lock has lapsed its path is free, and Claim would succeed
    // with a temporary lock even though the token is dead.
    if (!ls.Find(now, token)) return false;
    const std::string tokens[] = {token};
    return ls.Claim(now, root, "", false, tokens).has_value();  // the release runs here
}

struct Held {
    std::string root;
    // True covers the root path alone, false also everything below it.
    bool zeroDepth;
};

struct OverlapCase {
    const char* name;
    std::vector<Held> existing;
    Held wanted;
    bool allowed;
};

// Locks clash when one covers the other's root. Paths are compared by whole segments, so /a does
// not cover /ab, and they are cleaned first, so "a//b/./" is the same as /a/b.
TEST(MemLS, CreateRefusesOverlappingLocks) {
    const OverlapCase cases[] = {
        {"same path, both zero depth", {{"/a", true}}, {"/a", true}, false},
        {"infinite over an existing zero-depth lock", {{"/a", true}}, {"/a", false}, false},
        {"zero depth under an existing infinite lock", {{"/a", false}}, {"/a", true}, false},
        {"child of a zero-depth lock", {{"/a", true}}, {"/a/b", false}, true},
        {"descendant of an infinite lock", {{"/a", false}}, {"/a/b/c", true}, false},
        {"infinite over a locked descendant", {{"/a/b", true}}, {"/a", false}, false},
        {"zero depth over a locked descendant", {{"/a/b", true}}, {"/a", true}, true},
        {"everything under an infinite root lock", {{"/", false}}, {"/x", true}, false},
        {"sibling sharing a name prefix", {{"/a", false}}, {"/ab", false}, true},
        {"unclean root names the same path", {{"/a/b", true}}, {"a//b/./", true}, false},
        {"unrelated lock after two siblings", {{"/a/b", true}, {"/a/c", true}}, {"/d", false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ls = NewMemLS();
        for (const auto& h : c.existing) ASSERT_TRUE(ls->Create(t0, details(h.root, h.zeroDepth)));
        auto token = ls->Create(t0, details(c.wanted.root, c.wanted.zeroDepth));
        if (c.allowed) {
            EXPECT_TRUE(token.has_value());
        } else {
            ASSERT_FALSE(token.has_value());
            EXPECT_EQ(token.error().text, "webdav: locked");
        }
    }
}

// Tokens are URIs no client can guess from another: version 4 UUIDs.
TEST(MemLS, TokensAreRandomUuidUrns) {
    auto ls = NewMemLS();
    // The fixed 4 is the UUID version, and the digit from 8, 9, a or b marks the variant.
    const std::regex uuid("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // Each lock gets a path of its own, so that none is refused for overlapping.
        auto token = ls->Create(t0, details("/f" + std::to_string(i), true));
        ASSERT_TRUE(token);
        EXPECT_TRUE(std::regex_match(*token, uuid)) << *token;
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(MemLS, UnlockFreesThePathAndItsAncestors) {
    auto ls = NewMemLS();
    auto child = ls->Create(t0, details("/a/b/c", true));
    ASSERT_TRUE(child);
    EXPECT_FALSE(ls->Create(t0, details("/a", false)));  // would cover /a/b/c

    ASSERT_TRUE(ls->Unlock(t0, *child));
    EXPECT_TRUE(ls->Create(t0, details("/", false))) << "ancestor nodes must go with the last lock below them";

    auto again = ls->Unlock(t0, *child);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "webdav: no such lock");
}

TEST(MemLS, LocksLapseWhenTheirExpiryIsReached) {
    auto ls = NewMemLS();
    auto token = ls->Create(t0, details("/a", true, 60s));
    auto forever = ls->Create(t0, details("/b", true));
    ASSERT_TRUE(token && forever);

    EXPECT_TRUE(alive(*ls, t0 + 59s, "/a", *token));
    // The expiry itself is already too late: a lock of 60 seconds lives at t0 + 59s and is gone at
    // t0 + 60s.
    EXPECT_FALSE(alive(*ls, t0 + 60s, "/a", *token));
    EXPECT_TRUE(ls->Create(t0 + 60s, details("/a", false))) << "a lapsed lock leaves no node behind";
    EXPECT_TRUE(alive(*ls, t0 + 1000000h, "/b", *forever));

    // A life of zero is accepted and yields a token, but the lock is gone by the next call, even
    // at the same instant.
    auto zero = ls->Create(t0, details("/z", true, 0s));
    ASSERT_TRUE(zero);
    EXPECT_EQ(ls->Refresh(t0, *zero, 60s).error().text, "webdav: no such lock") << "Second-0 lapses at the next operation";
}

TEST(MemLS, RefreshSetsANewExpiryOrNone) {
    auto ls = NewMemLS();
    auto token = ls->Create(t0, details("/a", false, 10s));
    ASSERT_TRUE(token);

    // The new life counts from the time of the refresh, not from creation or the old expiry: 5 +
    // 100 makes the lock lapse at t0 + 105s.
    auto d = ls->Refresh(t0 + 5s, *token, 100s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Root, "/a");
    EXPECT_EQ(d->OwnerXML, "<a>o</a>");
    EXPECT_EQ(d->Duration, 100s);
    EXPECT_TRUE(alive(*ls, t0 + 104s, "/a", *token));
    EXPECT_FALSE(alive(*ls, t0 + 105s, "/a", *token));

    auto other = ls->Create(t0, details("/b", false, 10s));
    ASSERT_TRUE(ls->Refresh(t0, *other, kNoExpiry));
    // Without the refresh this lock would have lapsed at t0 + 10s.
    EXPECT_TRUE(alive(*ls, t0 + 1000h, "/b", *other));
}

struct MeetCase {
    Held lock;
    const char* path;
    // Whether the change also affects everything below the path, as a removal does; then locks
    // further down are met too.
    bool wholeTree;
    // Whether the change runs into the lock and so must name its token.
    bool met;
};

// A change meets the lock on its path, one of depth infinity above it and,
// for a whole tree, every one below; it may go on only naming each of them.
TEST(MemLS, ClaimMeetsTheLocksThatCoverAChange) {
    const MeetCase cases[] = {
        {{"/a", true}, "/a", false, true},        {{"/a", true}, "a/", false, true},
        {{"/a", true}, "/a/b", false, false},     {{"/a", false}, "/a/b/c", false, true},
        {{"/a", false}, "/ab", false, false},     {{"/a", false}, "/", false, false},
        {{"/", false}, "/x/y", false, true},      {{"/", true}, "/x", false, false},
        {{"/a/b", true}, "/a", false, false},     {{"/a/b", true}, "/a", true, true},
        {{"/a/b", true}, "/", true, true},        {{"/ab", true}, "/a", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock.root + (c.lock.zeroDepth ? " depth 0, change of " : " depth infinity, change of ") +
                     c.path + (c.wholeTree ? " and below" : ""));
        auto ls = NewMemLS();
        auto token = ls->Create(t0, details(c.lock.root, c.lock.zeroDepth));
        ASSERT_TRUE(token);
        {
            const std::string none[] = {"urn:uuid:nope"};
            // The inner block matters: where no lock is met, the claim takes a temporary one on
            // the path, and it must be released before the second claim below.
            auto unnamed = ls->Claim(t0, c.path, "", c.wholeTree, none);
            EXPECT_EQ(unnamed.has_value(), !c.met);
            if (c.met) {
                EXPECT_EQ(unnamed.error().text, "webdav: locked");
            }
        }
        // An unknown token beside the right one does no harm; what counts is that the lock met is
        // among those named.
        const std::string named[] = {"urn:uuid:nope", *token};
        EXPECT_TRUE(ls->Claim(t0, c.path, "", c.wholeTree, named)) << "naming the lock lets the change go on";
    }
}

TEST(MemLS, ClaimedLocksAreHeldUntilReleased) {
    auto ls = NewMemLS();
    auto a = ls->Create(t0, details("/a", false, 60s));
    ASSERT_TRUE(a);
    const std::string tokens[] = {*a};
    {
        // Both names lie under /a, so they meet the same lock, which must be claimed once and not
        // refused the second time as already held.
        auto release = ls->Claim(t0, "/a/x", "/a/y", false, tokens);  // one lock for both names
        ASSERT_TRUE(release);
        EXPECT_EQ(ls->Unlock(t0, *a).error().text, "webdav: locked");
        EXPECT_EQ(ls->Refresh(t0, *a, 10s).error().text, "webdav: locked");
        // The token is named correctly but the lock is in use, so the error differs from the one
        // for a lock that was not named.
        EXPECT_EQ(ls->Claim(t0, "/a", "", false, tokens).error().text, "webdav: confirmation failed");
        // The lock on /a ran out at t0 + 60s, and this later call would drop it if it were not
        // held. The next line shows that it still guards its tree.
        EXPECT_TRUE(ls->Create(t0 + 120s, details("/q", true))) << "a held lock must not lapse";
        EXPECT_FALSE(ls->Create(t0 + 120s, details("/a/b", true)));
    }
    // Released after its expiry: it goes back with its old expiry and lapses
    // at the next operation.
    EXPECT_EQ(ls->Unlock(t0 + 120s, *a).error().text, "webdav: no such lock");
}

TEST(MemLS, ClaimNeedsEveryLockMetNamed) {
    auto ls = NewMemLS();
    auto a = ls->Create(t0, details("/a", true));
    auto b = ls->Create(t0, details("/b", true));
    ASSERT_TRUE(a && b);
    const std::string both[] = {*a, *b};
    const std::string onlyA[] = {*a};
    // This refusal must not leave /a held, or the claim with both tokens below would fail.
    EXPECT_EQ(ls->Claim(t0, "/a", "/b", false, onlyA).error().text, "webdav: locked");
    {
        auto r = ls->Claim(t0, "/a", "/b", false, both);
        ASSERT_TRUE(r);
        EXPECT_EQ(ls->Unlock(t0, *b).error().text, "webdav: locked");
        r->Run();
        // The release object is also destroyed at the end of the block, so releasing has to be
        // harmless when repeated.
        r->Run();  // a second run does nothing
    }
    EXPECT_TRUE(ls->Unlock(t0, *b));
    EXPECT_TRUE(ls->Claim(t0, "", "", false, onlyA)) << "no names, nothing to claim";
}

// A name that meets no lock is locked for the change alone: another change
// of it waits, and the release leaves nothing behind.
TEST(MemLS, AFreeNameIsLockedForTheChangeAlone) {
    auto ls = NewMemLS();
    {
        // With no tokens given and the whole tree asked for, the temporary lock covers /d and
        // everything below it.
        auto r = ls->Claim(t0, "/d", "", true, {});
        ASSERT_TRUE(r);
        EXPECT_EQ(ls->Claim(t0, "/d/e", "", false, {}).error().text, "webdav: locked") << "the whole tree is taken";
        EXPECT_FALSE(ls->Create(t0, details("/d", true)));
        // An unrelated path is not held up. This claim is released at once, as its result is not
        // kept.
        EXPECT_TRUE(ls->Claim(t0, "/x", "", false, {}));
    }
    EXPECT_TRUE(ls->Create(t0, details("/", false))) << "the temporary lock is gone with the release";
}

// Many locks with different expiries lapse exactly in expiry order, also
// while some are claimed and released or refreshed in between.
TEST(MemLS, ExpiryOrderAcrossManyLocks) {
    auto ls = NewMemLS();
    // The fixed seed gives the same lives on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    struct L {
        std::string root, token;
        // The test's own record of when the lock should lapse, kept in step with each refresh and
        // compared with the lock system below.
        LockTime expiry;
    };
    std::vector<L> locks;
    for (int i = 0; i < 200; ++i) {
        const auto d = LockDuration(std::uniform_int_distribution<int>(1, 500)(rng));
        L l{"/f" + std::to_string(i), "", t0 + d};
        auto t = ls->Create(t0, details(l.root, true, d));
        ASSERT_TRUE(t);
        l.token = *t;
        locks.push_back(l);
    }
    // Refreshing every third lock moves its expiry earlier or later, so the order of lapsing no
    // longer follows from the first lives alone.
    for (int i = 0; i < 200; i += 3) {
        const auto d = LockDuration(std::uniform_int_distribution<int>(1, 500)(rng));
        ASSERT_TRUE(ls->Refresh(t0 + 1s, locks[i].token, d));
        locks[i].expiry = t0 + 1s + d;
    }
    // The latest possible expiry is t0 + 501s, from a refresh at 1s with a life of 500s. The last
    // step falls on t0 + 506s, so each lock is also seen after its end.
    for (auto now = t0 + 2s; now <= t0 + 510s; now += 7s) {
        for (const auto& l : locks) {
            // Asking whether a lock is alive also claims and releases it, so each round checks
            // that a release puts the lock back with its old expiry.
            ASSERT_EQ(alive(*ls, now, l.root, l.token), now < l.expiry) << l.root;
        }
    }
}

}  // namespace
