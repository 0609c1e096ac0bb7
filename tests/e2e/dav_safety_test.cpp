// WebDAV requests that could lose data or hold the server: writes where the
// tree would not show them, a folder copied or moved into itself, walks
// without end, and locks taken or broken by the wrong account.

#include <regex>
#include <set>
#include <thread>

#include "e2e/dav_e2e.hpp"
#include "support/temp_dir.hpp"

namespace pellix::e2e {
namespace {

// Beside the mirror at "/": a storage of its own at /ro, the mirror's
// folder "w" at its own path /w, and its folder "x" at another path,
// /elsewhere. Each test makes what it needs; nothing is wiped between them,
// so the mounted folders stay the ones mounted.
class DavWhere : public DavE2E {
protected:
    static void SetUpTestSuite() {
        DavE2E::SetUpTestSuite();
        other_ = std::make_unique<support::TempDir>();
        other_->Write("seen.txt", "theirs");
        fs::create_directories(fs::path(mnt_) / "w");
        fs::create_directories(fs::path(mnt_) / "x");
        mountLocal("/ro", other_->Path().string());
        mountLocal("/w", mnt_ + "/w");
        mountLocal("/elsewhere", mnt_ + "/x");
    }
    static void TearDownTestSuite() {
        DavE2E::TearDownTestSuite();
        other_.reset();
    }
    void SetUp() override {}

    // Every file below the mirror directory and the other storage.
    static std::set<std::string> everything() {
        std::set<std::string> out;
        for (const std::string& root : {mnt_, other_->Path().string()}) {
            for (const auto& e : fs::recursive_directory_iterator(root)) {
                out.insert(e.path().string().substr(root == mnt_ ? 0 : root.size()));
            }
        }
        return out;
    }

    static inline std::unique_ptr<support::TempDir> other_;
};

// Before, each of these answered 201 (or 204) and the file went where no
// listing shows it, or changed a mount point.
TEST_F(DavWhere, WritesWhereTheTreeWouldNotShowThemAreRefusedAndWriteNothing) {
    writeFile("a.txt", "mine");
    writeFile("x/inside.txt", "in x");
    fs::create_directory_symlink("..", fs::path(mnt_) / "w" / "up");  // leads out of /w's storage
    const std::set<std::string> before = everything();
    struct Case {
        std::string method, path;
        support::HeaderList headers;
        std::string why;  // in the body
    };
    const Case cases[] = {
        {"PUT", "/dav/ro/new.txt", {}, "/ro/new.txt belongs to the storage at /ro"},
        {"PUT", "/dav/ro/seen.txt", {}, "/ro/seen.txt belongs to the storage at /ro"},
        {"MOVE", "/dav/a.txt", {{"Destination", "/dav/ro/a.txt"}}, "/ro/a.txt belongs to the storage at /ro"},
        {"COPY", "/dav/a.txt", {{"Destination", "/dav/elsewhere/a.txt"}}, "the storage at /elsewhere"},
        {"MOVE", "/dav/elsewhere/inside.txt", {{"Destination", "/dav/b.txt"}}, "the storage at /elsewhere"},
        {"MKCOL", "/dav/ro", {}, "/ro belongs to the storage at /ro"},
        {"MKCOL", "/dav/elsewhere/sub", {}, "the storage at /elsewhere"},
        {"DELETE", "/dav/w", {}, "/w is a mount point"},
        {"MOVE", "/dav/w", {{"Destination", "/dav/w2"}}, "/w is a mount point"},
        {"PUT", "/dav/w/up/a.txt", {}, "/w/up/a.txt leads out of the storage at /w"},
        {"LOCK", "/dav/ro/l.txt", {}, "/ro/l.txt belongs to the storage at /ro"},
    };
    for (const Case& c : cases) {
        auto r = dav(c.method, c.path, c.headers, c.method == "LOCK" ? kLockBody : "new bytes");
        EXPECT_EQ(r.status, 403) << c.method << " " << c.path << ": " << r.body;
        EXPECT_NE(r.body.find(c.why), std::string::npos) << c.method << " " << c.path << ": " << r.body;
    }
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(other_->Read("seen.txt"), "theirs");

    // Where the mirror's folder is mounted at its own path, writes show.
    EXPECT_EQ(dav("PUT", "/dav/w/f.txt", {}, "shown").status, 201);
    EXPECT_EQ(dav("GET", "/dav/w/f.txt").body, "shown");
    EXPECT_EQ(dav("MOVE", "/dav/a.txt", {{"Destination", "/dav/w/a.txt"}}).status, 201);
    EXPECT_EQ(dav("GET", "/dav/w/a.txt").body, "mine");
}

// Before, the copy nested a thousand levels deep and answered 500, and the
// move answered 423.
TEST_F(DavWhere, AFolderIsNeverCopiedOrMovedIntoItself) {
    writeFile("cd0/f.txt", "f");
    const std::set<std::string> before = everything();
    const std::pair<std::string, std::string> cases[] = {
        {"COPY", "/dav/cd0/sub"}, {"COPY", "/dav/cd0/sub/deeper"}, {"MOVE", "/dav/cd0/sub"}, {"MOVE", "/dav/cd0/f/"},
    };
    for (const auto& [method, destination] : cases) {
        for (const char* depth : {"infinity", "0"}) {
            if (method == "MOVE" && depth == std::string("0")) continue;
            auto r = dav(method, "/dav/cd0", {{"Destination", destination}, {"Depth", depth}});
            EXPECT_EQ(r.status, 403) << method << " " << destination << " " << depth;
            EXPECT_NE(r.body.find("into itself"), std::string::npos) << r.body;
        }
    }
    EXPECT_EQ(everything(), before);
}

// A walk through "loop -> ." used to stream without end.
TEST_F(DavWhere, AWholeTreeWalkEntersEachFolderOnce) {
    writeFile("walk/a/f.txt", "f");
    fs::create_directory_symlink(".", fs::path(mnt_) / "walk" / "loop");
    fs::create_directory_symlink("..", fs::path(mnt_) / "walk" / "a" / "back");
    for (const char* depth : {"infinity", ""}) {
        const support::HeaderList headers = depth[0] ? support::HeaderList{{"Depth", depth}} : support::HeaderList{};
        auto r = dav("PROPFIND", "/dav/walk/", headers);
        ASSERT_EQ(r.status, 207) << depth;
        std::set<std::string> hrefs;
        const std::regex href("<D:href>([^<]*)</D:href>");
        for (std::sregex_iterator it(r.body.begin(), r.body.end(), href), end; it != end; ++it) hrefs.insert((*it)[1]);
        // The links are listed, and not walked into: their folders were entered already.
        EXPECT_EQ(hrefs, (std::set<std::string>{"/dav/walk/", "/dav/walk/a/", "/dav/walk/a/f.txt", "/dav/walk/a/back/",
                                                "/dav/walk/loop/"}))
            << r.body;
    }
}

// Locks: only accounts that may write take them, no lock lives longer than
// the configured bound, and only its owner or an administrator removes it.
class DavLockRules : public DavE2E {
protected:
    static void SetUpTestSuite() {
        SetUpDavSuite({{"webdav", "lock_timeout", "1"}, {"webdav", "max_lock_timeout", "2"}});
        ok(post("/admin/user/add", {{"username", "reader"}, {"password", "pw-r"}, {"enable", true}, {"perm", 1 << 5}},
                admin_));
        for (const char* writer : {"ann", "bob"}) {
            ok(post("/admin/user/add", {{"username", writer}, {"password", "pw-w"}, {"enable", true}, {"perm", 63}},
                    admin_));
        }
    }
    static support::HttpResponse lock(const std::string& path, support::HeaderList headers, const std::string& user,
                                      const std::string& password) {
        return dav("LOCK", path, std::move(headers), kLockBody, user, password);
    }
};

TEST_F(DavLockRules, OnlyWritersLockForABoundedTimeAndOnlyOwnersUnlock) {
    writeFile("doc.txt", "x");
    // A read-only account took the whole tree for ever.
    for (const char* path : {"/dav/", "/dav/doc.txt"}) {
        auto r = lock(path, {{"Depth", "infinity"}, {"Timeout", "Infinite"}}, "reader", "pw-r");
        EXPECT_EQ(r.status, 403) << path;
    }
    EXPECT_EQ(dav("PUT", "/dav/doc.txt", {}, "y").status, 204);

    const std::regex uuid("<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>");
    const std::pair<const char*, const char*> lives[] = {
        {"", "Second-1"}, {"Infinite", "Second-2"}, {"Second-4294967296", "Second-2"}};
    for (const auto& [asked, given] : lives) {
        auto r = lock("/dav/doc.txt", asked[0] ? support::HeaderList{{"Timeout", asked}} : support::HeaderList{}, "ann",
                      "pw-w");
        ASSERT_EQ(r.status, 200) << asked << ": " << r.body;
        EXPECT_NE(r.body.find(std::string("<D:timeout>") + given + "</D:timeout>"), std::string::npos) << r.body;
        EXPECT_TRUE(std::regex_match(r.Header("Lock-Token"), uuid)) << r.Header("Lock-Token");
        EXPECT_EQ(dav("PUT", "/dav/doc.txt", {}, "z").status, 423);
        EXPECT_EQ(dav("UNLOCK", "/dav/doc.txt", {{"Lock-Token", r.Header("Lock-Token")}}, "", "bob", "pw-w").status,
                  403);
        EXPECT_EQ(dav("LOCK", "/dav/doc.txt", {{"If", "(" + r.Header("Lock-Token") + ")"}}, "", "bob", "pw-w").status,
                  403);
        EXPECT_EQ(dav("UNLOCK", "/dav/doc.txt", {{"Lock-Token", r.Header("Lock-Token")}}).status, 204) << "admin";
    }

    // A lock that asks for ever lapses at the bound, and its owner's
    // unlock then finds nothing.
    auto forever = lock("/dav/doc.txt", {{"Timeout", "Infinite"}}, "ann", "pw-w");
    ASSERT_EQ(forever.status, 200);
    EXPECT_EQ(dav("PUT", "/dav/doc.txt", {}, "locked").status, 423);
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    EXPECT_EQ(dav("PUT", "/dav/doc.txt", {}, "free").status, 204);
    EXPECT_EQ(dav("UNLOCK", "/dav/doc.txt", {{"Lock-Token", forever.Header("Lock-Token")}}, "", "ann", "pw-w").status,
              409);
}

// By default a whole-tree PROPFIND is refused, as RFC 4918 allows.
class DavFiniteDepth : public DavE2E {
protected:
    static void SetUpTestSuite() { SetUpDavSuite({}); }
};

TEST_F(DavFiniteDepth, WholeTreePropfindIsRefusedWithItsPrecondition) {
    writeFile("d/f.txt", "f");
    fs::create_directory_symlink(".", fs::path(mnt_) / "d" / "loop");
    for (const char* depth : {"infinity", ""}) {
        auto r = dav("PROPFIND", "/dav/d/", depth[0] ? support::HeaderList{{"Depth", depth}} : support::HeaderList{});
        EXPECT_EQ(r.status, 403) << depth;
        EXPECT_EQ(r.Header("Content-Type"), "application/xml; charset=utf-8");
        EXPECT_NE(r.body.find("<D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>"), std::string::npos)
            << r.body;
    }
    // A file's depth changes nothing: answered.
    EXPECT_EQ(dav("PROPFIND", "/dav/d/f.txt").status, 207);
    auto shallow = dav("PROPFIND", "/dav/d/", {{"Depth", "1"}});
    EXPECT_EQ(shallow.status, 207);
    EXPECT_NE(shallow.body.find("<D:href>/dav/d/loop/</D:href>"), std::string::npos) << shallow.body;
}

}  // namespace
}  // namespace pellix::e2e
