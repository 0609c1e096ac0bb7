/*
 * Drives the LOCK and UNLOCK handlers and the lock body reader without a server: requests and
 * answers live in memory, files in a temporary directory and locks in an in-memory lock system.
 * The fixture's lock() and unlock() reduce a call to a status and, for LOCK, the error, body and
 * token that came with it. Tests pass the token of one answer on in a later If or Lock-Token
 * header, so the order of calls within a test matters. The fixture is built anew for each test, so
 * neither locks nor files carry over.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/memory_http.hpp"
#include "support/temp_dir.hpp"
#include "webdav/lock_method.hpp"

namespace {

using namespace pellix;
using namespace pellix::webdav;
using support::MemoryExchange;

// LOCK's view of a real directory standing in for the mirror directory.
class DirTarget : public LockTarget {
public:
    explicit DirTarget(std::string root) : root_(std::move(root)) {}
    // When a test clears this, creation is refused with 403 before the disk is touched, which
    // tells a refusal apart from the 500 of a failed open.
    bool mayCreate = true;

    bool Exists(std::string_view path) override {
        struct stat st{};
        // A stat that fails for whatever reason counts as a missing file, so a path below a
        // missing folder is reported as unmapped too.
        return ::stat(local(path).c_str(), &st) == 0;
    }
    Outcome CreateEmptyFile(std::string_view path) override {
        if (!mayCreate) return outcome(403, "webdav: forbidden");
        // O_TRUNC would empty a file that is already there, so the handler must come here just for
        // paths that Exists denies. Missing parent folders are not made: open fails and the caller
        // gets 500.
        const int fd = ::open(local(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return outcome(500, "open failed");
        ::close(fd);
        // An Outcome left at its defaults has status 0, which stands for success here and in the
        // handler's own result.
        return {};
    }

private:
    // The path is appended as it is, so it must start with a slash. Doubled slashes and dot
    // segments are left for the file system to resolve: "//r/./f" reaches the file r/f.
    std::string local(std::string_view path) const { return root_ + std::string(path); }
    std::string root_;
};

// An exclusive write lock, the kind the handler grants. The owner element's content comes back
// unchanged in the answer, D: prefix included, so the answer has to bind that prefix as well.
constexpr const char* kLockBody =
    R"(<?xml version="1.0" encoding="utf-8"?><D:lockinfo xmlns:D="DAV:"><D:lockscope><D:exclusive/></D:lockscope>)"
    R"(<D:locktype><D:write/></D:locktype><D:owner><D:href>mailto:a@b.c</D:href></D:owner></D:lockinfo>)";

class LockMethod : public ::testing::Test {
protected:
    support::TempDir dir;
    DirTarget target{dir.Path().string()};
    std::shared_ptr<LockSystem> locks = NewMemLS();
    // Members are initialised in the order they are declared, so locks has to stand above env,
    // just as dir has to stand above target.
    LockEnv env{*locks, "/dav", "/dav"};

    struct Answer {
        int status;
        std::string error, body, lockToken;
    };

    // Sends one LOCK. With the default body it asks for a new lock; with an empty body it asks to
    // refresh the lock named in the If header.
    Answer lock(std::string path, std::string body = kLockBody,
                std::initializer_list<std::pair<const char*, std::string>> headers = {}) {
        MemoryExchange ex("LOCK", std::move(path), std::move(body));
        for (const auto& [k, v] : headers) ex.request.headers.Set(k, v);
        Outcome o = handleLock(env, target, ex.request, ex.writer);
        // Status 0 means the handler has written the whole response itself, so the real status is
        // read from the writer. Any other status is returned with nothing written, which the check
        // on the head below confirms.
        if (o.status == 0) {
            EXPECT_EQ(ex.writer.Get("Content-Type"), "application/xml; charset=utf-8");
            return {ex.writer.status, o.error, ex.writer.body, ex.writer.Get("Lock-Token")};
        }
        EXPECT_FALSE(ex.writer.HeadWritten());
        return {o.status, o.error, {}, {}};
    }

    int unlock(std::string_view header) {
        // No test locks this path: UNLOCK has to find the lock by its token, not by the request's
        // path.
        MemoryExchange ex("UNLOCK", "/dav/whatever");
        if (!header.empty()) ex.request.headers.Set("Lock-Token", header);
        return handleUnlock(env, ex.request).status;
    }

    // Who asks from now on.
    void as(std::string_view user, bool admin) {
        env.user = user;
        env.admin = admin;
    }

    // Strips the angle brackets of a Lock-Token value, "<abc>" giving "abc". The value must not be
    // empty, or substr throws.
    static std::string bare(const std::string& lockToken) { return lockToken.substr(1, lockToken.size() - 2); }
};

TEST_F(LockMethod, NewLockAnswersTheLockDiscoveryBody) {
    dir.Write("docs/a.txt", "x");
    const Answer a = lock("/dav/docs/a.txt", kLockBody, {{"Depth", "0"}, {"Timeout", "Second-60"}});
    ASSERT_EQ(a.status, 200) << a.error;
    ASSERT_TRUE(a.lockToken.starts_with('<') && a.lockToken.ends_with('>'));
    // The body is compared whole, so a change of white space or element order fails here. The lock
    // root is given without the /dav prefix.
    EXPECT_EQ(a.body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<D:prop xmlns:D=\"DAV:\"><D:lockdiscovery><D:activelock>\n"
              "\t<D:locktype><D:write/></D:locktype>\n"
              "\t<D:lockscope><D:exclusive/></D:lockscope>\n"
              "\t<D:depth>0</D:depth>\n"
              "\t<D:owner><D:href>mailto:a@b.c</D:href></D:owner>\n"
              "\t<D:timeout>Second-60</D:timeout>\n"
              "\t<D:locktoken><D:href>" + bare(a.lockToken) + "</D:href></D:locktoken>\n"
              "\t<D:lockroot><D:href>/docs/a.txt</D:href></D:lockroot>\n"
              "</D:activelock></D:lockdiscovery></D:prop>");
    EXPECT_EQ(dir.Read("docs/a.txt"), "x") << "locking an existing file leaves it alone";
}

TEST_F(LockMethod, UnmappedPathGetsAnEmptyFile) {
    // With no Depth header the lock gets depth infinity, and of the two timeouts the first one
    // counts. The ampersand in the name shows that the lock root is escaped for XML.
    const Answer a = lock("/dav/new&file.txt", kLockBody, {{"Timeout", "Infinite, Second-60"}});
    // 201 says that the request created the file; a lock on a file that exists answers 200.
    ASSERT_EQ(a.status, 201) << a.error;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "new&file.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir / "new&file.txt"), 0u);
    EXPECT_NE(a.body.find("<D:depth>infinity</D:depth>"), std::string::npos);
    EXPECT_NE(a.body.find("<D:timeout>Infinite</D:timeout>"), std::string::npos);
    EXPECT_NE(a.body.find("<D:lockroot><D:href>/new&amp;file.txt</D:href></D:lockroot>"), std::string::npos);
}

TEST_F(LockMethod, FailedCreationLeavesNoLock) {
    // The folder missing/dir does not exist, so opening the file fails and gives 500.
    EXPECT_EQ(lock("/dav/missing/dir/f.txt").status, 500);
    target.mayCreate = false;
    EXPECT_EQ(lock("/dav/f.txt").status, 403);
    EXPECT_FALSE(std::filesystem::exists(dir / "f.txt"));
    // Neither attempt may leave its lock behind.
    EXPECT_TRUE(locks->Create(LockClock::now(), LockDetails{.Root = "/", .ZeroDepth = false}));
}

TEST_F(LockMethod, OverlappingLocksAreRefused) {
    dir.Write("a/b", "");
    const Answer child = lock("/dav/a/b");
    ASSERT_EQ(child.status, 200);
    EXPECT_EQ(lock("/dav/a/b").status, 423);
    EXPECT_EQ(lock("/dav/a", kLockBody, {{"Depth", "infinity"}}).status, 423);
    // Depth 0 covers /a alone and so does not clash with the lock on /a/b, while depth infinity
    // just above would have covered it.
    EXPECT_EQ(lock("/dav/a", kLockBody, {{"Depth", "0"}}).status, 200);

    EXPECT_EQ(unlock(child.lockToken), 204);
    // The depth 0 lock on /a is still in force here and must not stand in the way of its child.
    EXPECT_EQ(lock("/dav/a/b").status, 200);
}

TEST_F(LockMethod, RefusedRequests) {
    struct Case {
        const char* name;
        std::string path, body;
        // An empty initialiser leaves the name null, which the loop below reads as a request
        // without extra headers.
        std::pair<const char*, std::string> header;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"timeout not a number", "/dav/x", kLockBody, {"Timeout", "Second-soon"}, 400, "webdav: invalid timeout"},
        {"depth 1", "/dav/x", kLockBody, {"Depth", "1"}, 400, "webdav: invalid depth"},
        {"outside the prefix", "/elsewhere/x", kLockBody, {}, 404, "webdav: prefix mismatch"},
        {"shared lock", "/dav/x",
         R"(<lockinfo xmlns="DAV:"><lockscope><shared/></lockscope><locktype><write/></locktype></lockinfo>)", {}, 501,
         "webdav: unsupported lock info"},
        {"refresh without If", "/dav/x", "", {}, 400, "webdav: invalid If header"},
        {"refresh naming two tokens", "/dav/x", "", {"If", "(<1> <2>)"}, 400, "webdav: invalid lock token"},
        {"refresh of two lists", "/dav/x", "", {"If", "(<1>) (<2>)"}, 400, "webdav: invalid lock token"},
        {"refresh naming an entity tag", "/dav/x", "", {"If", "([\"e\"])"}, 400, "webdav: invalid lock token"},
        {"refresh of an unknown token", "/dav/x", "", {"If", "(<1>)"}, 412, "webdav: no such lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = c.header.first ? lock(c.path, c.body, {c.header}) : lock(c.path, c.body);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.error, c.error);
    }
    // All the refusals on /dav/x must come before the step that creates the file.
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST_F(LockMethod, RefreshSetsTheTimeoutAndAnswersTheStoredRoot) {
    const Answer first = lock("/dav//r/./f", kLockBody, {{"Timeout", "Second-5"}});
    ASSERT_EQ(first.status, 500) << "no folder r yet";
    dir.Write("r/f", "");
    // The same path again: had the failed attempt kept its lock, this would answer 423.
    const Answer made = lock("/dav//r/./f", kLockBody, {{"Timeout", "Second-5"}});
    ASSERT_EQ(made.status, 200);
    EXPECT_NE(made.body.find("<D:lockroot><D:href>//r/./f</D:href>"), std::string::npos) << "as the request gave it";

    // The refresh goes by the token alone, so the path /dav/other plays no part. The answer shows
    // the stored, cleaned root /r/f, and there is no Lock-Token header because no new lock was
    // made.
    const Answer refreshed = lock("/dav/other", "", {{"If", "(" + made.lockToken + ")"}, {"Timeout", "Second-100"}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.error;
    EXPECT_TRUE(refreshed.lockToken.empty());
    EXPECT_NE(refreshed.body.find("<D:timeout>Second-100</D:timeout>"), std::string::npos);
    EXPECT_NE(refreshed.body.find("<D:lockroot><D:href>/r/f</D:href>"), std::string::npos);
    EXPECT_NE(refreshed.body.find("<D:href>" + bare(made.lockToken) + "</D:href>"), std::string::npos);

    // A lock that a request is using cannot be refreshed meanwhile.
    const std::string token[] = {bare(made.lockToken)};
    // Claim takes the token without its brackets. Until the claim is released, a refresh answers
    // 500 and an unlock 423.
    auto held = locks->Claim(LockClock::now(), "/r/f", "", false, token);
    ASSERT_TRUE(held);
    EXPECT_EQ(lock("/dav/r/f", "", {{"If", "(" + made.lockToken + ")"}}).status, 500);
    EXPECT_EQ(unlock(made.lockToken), 423);
    // Releasing the claim must come before the unlock, which would otherwise still answer 423.
    held->Run();
    EXPECT_EQ(unlock(made.lockToken), 204);
    EXPECT_EQ(unlock(made.lockToken), 409);
}

// A lock lives what it asks for within the bound, the default when it asks
// for nothing; no lock lives for ever.
TEST_F(LockMethod, LivesAreBoundedAndDefaulted) {
    env.defaultLife = LockDuration(600);
    env.longestLife = LockDuration(3600);
    dir.Write("f", "");
    const std::pair<const char*, const char*> cases[] = {
        {"", "Second-600"},
        {"Second-60", "Second-60"},
        {"Second-3600", "Second-3600"},
        {"Second-3601", "Second-3600"},
        {"Second-99999999999999999999", "Second-3600"},
        {"Infinite", "Second-3600"},
        {"Infinite, Second-30", "Second-3600"},
    };
    for (const auto& [timeout, want] : cases) {
        SCOPED_TRACE(timeout);
        // The empty case sends no Timeout header at all and so gets the default of 600 seconds.
        // Second-3601 is cut to the bound of 3600, and Infinite becomes 3600 too.
        const Answer a = *timeout ? lock("/dav/f", kLockBody, {{"Timeout", timeout}}) : lock("/dav/f");
        ASSERT_EQ(a.status, 200) << a.error;
        EXPECT_NE(a.body.find(std::string("<D:timeout>") + want + "</D:timeout>"), std::string::npos) << a.body;
        // The bound holds for a refresh as well, or a client could stretch a short lock without
        // limit.
        const Answer refreshed = lock("/dav/f", "", {{"If", "(" + a.lockToken + ")"}, {"Timeout", "Infinite"}});
        EXPECT_NE(refreshed.body.find("<D:timeout>Second-3600</D:timeout>"), std::string::npos) << refreshed.body;
        // Each round locks the same file, so a lock left in place would make the next round answer
        // 423.
        EXPECT_EQ(unlock(a.lockToken), 204);
    }
}

// Only the account that took a lock, or an administrator, may refresh or
// remove it; knowing its token is not enough.
TEST_F(LockMethod, OnlyTheOwnerOrAnAdministratorReleasesALock) {
    dir.Write("f", "");
    as("ann", false);
    const Answer made = lock("/dav/f");
    ASSERT_EQ(made.status, 200);

    as("bob", false);
    EXPECT_EQ(unlock(made.lockToken), 403);
    EXPECT_EQ(lock("/dav/f", "", {{"If", "(" + made.lockToken + ")"}}).status, 403);
    as("ann", false);
    // Also shows that the refused attempts by bob left the lock as it was.
    EXPECT_EQ(lock("/dav/f", "", {{"If", "(" + made.lockToken + ")"}}).status, 200);
    as("admin", true);
    EXPECT_EQ(unlock(made.lockToken), 204);
    // The token is unknown once the lock is gone, which gives 409 even to an administrator.
    EXPECT_EQ(unlock(made.lockToken), 409);
}

TEST_F(LockMethod, UnlockNeedsABracketedToken) {
    for (const char* header : {"", "<", "123", "<123", "123>"}) EXPECT_EQ(unlock(header), 400) << header;
    // The brackets are well formed here, so the empty token is looked up and not found: 409
    // instead of 400.
    EXPECT_EQ(unlock("<>"), 409);
}

struct BodyCase {
    const char* name;
    std::string body;
    int status;  // 0: accepted
    const char* owner;
};

// The reader has three results: an error, an empty optional for a refresh, or the lock's details.
// Malformed input gives 400, while a readable body asking for something other than one exclusive
// write lock gives 501.
TEST(ReadLockInfo, Bodies) {
    // The last case holds 1048576 spaces and 21 bytes of tags, so it is just over the limit. In
    // the owner case the white space, the entity and the comment must come back byte for byte.
    const BodyCase cases[] = {
        {"other namespace and prefixes", R"(<x:lockinfo xmlns:x="urn:x"><x:locktype><x:write/></x:locktype>)"
                                         R"(<x:lockscope><x:exclusive/></x:lockscope></x:lockinfo>)", 0, ""},
        {"owner kept raw", R"(<lockinfo xmlns="DAV:"><lockscope><exclusive/></lockscope><locktype><write/></locktype>)"
                           R"(<owner> <href>a&amp;b</href><!-- c --> </owner><unknown><exclusive/></unknown></lockinfo>)",
         0, R"( <href>a&amp;b</href><!-- c --> )"},
        {"no lock type", R"(<lockinfo xmlns="DAV:"><lockscope><exclusive/></lockscope></lockinfo>)", 501, ""},
        {"exclusive nested too deep", R"(<lockinfo xmlns="DAV:"><lockscope><a><exclusive/></a></lockscope>)"
                                      R"(<locktype><write/></locktype></lockinfo>)", 501, ""},
        {"exclusive and shared", R"(<lockinfo xmlns="DAV:"><lockscope><exclusive/><shared/></lockscope>)"
                                 R"(<locktype><write/></locktype></lockinfo>)", 501, ""},
        {"only white space", " \n", 400, ""},
        {"cut short", R"(<lockinfo xmlns="DAV:"><lockscope><exclusive/>)", 400, ""},
        {"not well-formed", R"(<lockinfo xmlns="DAV:"></lockscope>)", 400, ""},
        {"another root", R"(<propfind xmlns="DAV:"/>)", 400, ""},
        {"entity declarations", R"(<!DOCTYPE l [<!ENTITY e "x">]><lockinfo>&e;</lockinfo>)", 400, ""},
        {"over 1 MiB", "<lockinfo>" + std::string(1 << 20, ' ') + "</lockinfo>", 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::MemoryBody body(c.body);
        auto li = readLockInfo(body);
        if (c.status != 0) {
            ASSERT_FALSE(li.has_value());
            EXPECT_EQ(li.error().status, c.status);
            continue;
        }
        ASSERT_TRUE(li.has_value()) << li.error().error;
        // The outer value says that reading went well, the inner one that the body described a
        // lock.
        ASSERT_TRUE(li->has_value());
        EXPECT_EQ((*li)->Owner, c.owner);
    }
    support::MemoryBody empty;
    auto refresh = readLockInfo(empty);
    ASSERT_TRUE(refresh.has_value());
    EXPECT_FALSE(refresh->has_value()) << "a body of no bytes asks for a refresh";
    // One space is a body, though an invalid one; taking it for empty would turn it into a
    // refresh.
    support::MemoryBody cut(" ");
    EXPECT_EQ(readLockInfo(cut).error().error, "webdav: invalid lock info");
}

}  // namespace
