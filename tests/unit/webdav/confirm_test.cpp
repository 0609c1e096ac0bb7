#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "webdav/confirm.hpp"

namespace {

using namespace pellix;
using namespace pellix::webdav;

class ConfirmLocks : public ::testing::Test {
protected:
    std::shared_ptr<LockSystem> locks = NewMemLS();
    // "/file" and "/free" hold files whose entity tag is "e1".
    LockEnv env{.locks = *locks, .prefix = "/dav", .urlPrefix = "/dav",
                .entityTagOf = [](std::string_view path) -> std::optional<std::string> {
                    if (path == "/file" || path == "/free") return "\"e1\"";
                    return std::nullopt;
                }};

    http::Request request(std::string_view ifHeader = {}) {
        http::Request r;
        r.headers.Set("Host", "example.test:8888");
        if (!ifHeader.empty()) r.headers.Set("If", ifHeader);
        return r;
    }

    std::string lockPath(const std::string& root, bool zeroDepth = true) {
        auto token = locks->Create(LockClock::now(), LockDetails{.Root = root, .ZeroDepth = zeroDepth});
        EXPECT_TRUE(token);
        return token.value_or("");
    }

    int statusOf(std::string_view ifHeader, std::string_view src, std::string_view dst = {},
                 std::string method = "PUT") {
        http::Request req = request(ifHeader);
        req.method = std::move(method);
        auto r = confirmLocks(env, req, src, dst);
        return r ? 0 : r.error().status;
    }
};

TEST_F(ConfirmLocks, WithoutIfTwoWritersOnOnePathExcludeEachOther) {
    {
        auto first = confirmLocks(env, request(), "/a", "/b");
        ASSERT_TRUE(first);
        for (const char* busy : {"/a", "/b"}) {
            auto second = confirmLocks(env, request(), busy, "");
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error().status, 423);
            EXPECT_EQ(second.error().error, "webdav: locked");
        }
        EXPECT_EQ(statusOf({}, "/c"), 0);
    }
    EXPECT_EQ(statusOf({}, "/a", "/b"), 0) << "the release frees both temporary locks";
}

TEST_F(ConfirmLocks, AFailedDestinationLetsGoOfTheSource) {
    lockPath("/dst");
    EXPECT_EQ(statusOf({}, "/src", "/dst"), 423);
    EXPECT_EQ(statusOf({}, "/src"), 0) << "the source's temporary lock must not outlive the refusal";
}

TEST_F(ConfirmLocks, WithoutIfALockedPathOrAncestorRefuses) {
    lockPath("/dir", false);
    EXPECT_EQ(statusOf({}, "/dir/file"), 423);
    EXPECT_EQ(statusOf({}, "/other"), 0);
}

// Removing or replacing a folder would take a file that someone else has
// locked with it.
TEST_F(ConfirmLocks, WithoutIfTreeChangesMeetLocksInsideTheFolder) {
    lockPath("/dir/sub/locked.txt");
    EXPECT_EQ(statusOf({}, "/dir", {}, "DELETE"), 423);
    EXPECT_EQ(statusOf({}, "/dir", "/elsewhere", "MOVE"), 423);
    EXPECT_EQ(statusOf({}, "/elsewhere", "/dir/sub", "MOVE"), 423);
    EXPECT_EQ(statusOf({}, {}, "/dir", "COPY"), 423);
    EXPECT_EQ(statusOf({}, "/dir", {}, "PROPPATCH"), 0);
    EXPECT_EQ(statusOf({}, "/dir/other", {}, "DELETE"), 0);
}

TEST_F(ConfirmLocks, IfHeaderOutcomes) {
    const std::string file = lockPath("/file");
    const std::string dir = lockPath("/dir", false);
    struct Case {
        std::string header;
        std::string src, dst;
        int status;
    };
    const Case cases[] = {
        {"(<" + file + ">)", "/file", "", 0},
        {"(Not <" + file + ">)", "/file", "", 412},  // the lock covers the path, so Not fails
        {"(Not <DAV:no-lock>)", "/free", "", 0},
        {"(Not <DAV:no-lock>)", "/file", "", 423},  // the header holds, the lock is not submitted
        {"(<" + file + ">) (Not <DAV:no-lock>)", "/file", "", 0},
        {"([\"etag\"])", "/file", "", 412},
        {"([\"e1\"])", "/free", "", 0},
        {"([\"e1\"])", "/missing", "", 412},
        {"(Not [\"other\"])", "/free", "", 0},
        {"([\"e1\"])", "/file", "", 423},  // the tag matches, the lock is not submitted
        {"(<" + file + "> [\"e1\"])", "/file", "", 0},
        {"(<" + file + "> [\"other\"])", "/file", "", 412},
        {"(<999>)", "/free", "", 412},  // an unknown token fails even on an unlocked path
        {"(<999>) (<" + file + ">)", "/file", "", 0},  // any one list may confirm
        {"(<" + dir + ">)", "/dir/sub/x", "", 0},
        {"(<" + file + ">)", "/file", "/dir/y", 423},  // the destination's lock is not submitted
        {"(<" + file + "> <" + dir + ">)", "/file", "/dir/y", 412},  // no one path has both
        {"(<" + file + ">) (<" + dir + ">)", "/file", "/dir/y", 0},
        {"<http://example.test:8888/dav/file> (<" + file + ">)", "/file", "", 0},
        {"<http://EXAMPLE.test:8888/dav/file> (<" + file + ">)", "/file", "", 0},
        {"<http://example.test:8888/dav/dir/> (<" + dir + ">)", "/dir/new.txt", "", 0},
        {"<http://other.test/dav/file> (<" + file + ">)", "/file", "", 412},  // another host: skipped
        {"</dav/file> (<" + file + ">)", "/file", "", 0},                     // a path is on this host
        {"<http://example.test:8888/elsewhere> (<" + file + ">)", "/file", "", 404},
        {"<http://example.test:8888/dav/dir> (<" + dir + ">)", "", "/dir/copy", 0},  // COPY: the tag is the source
        {"(<" + file + ">", "/file", "", 400},
        {"garbage", "/file", "", 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusOf(c.header, c.src, c.dst), c.status) << c.header << " on " << c.src << " " << c.dst;
    }
}

// A list whose tag names another resource must not get a request past the
// lock on the path it changes.
TEST_F(ConfirmLocks, ATagForAnotherResourceDoesNotUnlockTheTarget) {
    lockPath("/victim");
    const std::string mine = lockPath("/mine");
    EXPECT_EQ(statusOf("<http://example.test:8888/dav/mine> (<" + mine + ">)", "/victim"), 423);
    EXPECT_EQ(statusOf("<http://example.test:8888/dav> (<1>)", "/victim"), 412);
    EXPECT_EQ(statusOf("<http://example.test:8888/dav/> (<" + mine + ">)", "/victim", "/mine"), 412);
}

// Naming one's own lock on a folder does not get a removal or a move of
// the folder past another client's lock inside it.
TEST_F(ConfirmLocks, WithIfTreeChangesMeetLocksInsideTheFolder) {
    const std::string folder = lockPath("/dir");
    const std::string inner = lockPath("/dir/inner.txt");
    const std::string mine = "(<" + folder + ">)";
    EXPECT_EQ(statusOf(mine, "/dir", {}, "DELETE"), 423);
    EXPECT_EQ(statusOf(mine, "/dir", "/elsewhere", "MOVE"), 423);
    EXPECT_EQ(statusOf(mine, "/dir", {}, "PROPPATCH"), 0) << "a change of the folder alone";
    EXPECT_EQ(statusOf("(<" + folder + ">) </dav/dir/inner.txt> (<" + inner + ">)", "/dir", {}, "DELETE"), 400)
        << "untagged and tagged lists do not mix";
    EXPECT_EQ(statusOf("</dav/dir> (<" + folder + ">) </dav/dir/inner.txt> (<" + inner + ">)", "/dir", {}, "DELETE"),
              0);
}

TEST_F(ConfirmLocks, AConfirmedLockIsHeldForTheRequest) {
    const std::string token = lockPath("/f");
    const std::string header = "(<" + token + ">)";
    {
        auto held = confirmLocks(env, request(header), "/f", "");
        ASSERT_TRUE(held);
        EXPECT_EQ(statusOf(header, "/f"), 412) << "a second request cannot use a held lock";
        EXPECT_EQ(locks->Unlock(LockClock::now(), token).error().text, "webdav: locked");
    }
    EXPECT_EQ(statusOf(header, "/f"), 0);
    EXPECT_TRUE(locks->Unlock(LockClock::now(), token));
}

// Requests on their own threads: at most one at a time gets past the check
// on one path, and every lock is let go at the end.
TEST_F(ConfirmLocks, ConcurrentWritersNeverOverlap) {
    std::atomic<int> inside{0}, admitted{0}, overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto held = confirmLocks(env, request(), "/shared", i % 2 ? "/other" : "");
                if (!held) continue;
                ++admitted;
                if (inside.fetch_add(1) != 0) ++overlaps;
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(admitted.load(), 0);
    EXPECT_TRUE(locks->Create(LockClock::now(), LockDetails{.Root = "/", .ZeroDepth = false}));
}

}  // namespace
