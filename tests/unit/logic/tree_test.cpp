/*
 * Follows paths through the tree of mounted storages: which storage answers for a path, what a
 * listing or a single file contains, and when the engine is asked instead of the cache. Tests
 * mostly mount counting engines and read their counters of listings and links, which tell a cached
 * answer from a fresh one. Time passes for the cache only through the fixture's hand-moved clock,
 * so lifetimes can be checked to the second. GetFile on a cached storage builds on the same cached
 * listings as ListFile, which is why a test often counts both.
 */
#include "logic/tree.hpp"

#include <gtest/gtest.h>

#include "unit/logic/storages_fixture.hpp"

namespace pellix::logic {
namespace {

using namespace std::chrono_literals;
using testing::Counting;

class TreeTest : public testing::StorageFixture {};

// The listing is a pointer that may be null, as Subdir shows, so callers make sure that there is
// one.
std::vector<std::string> paths(const Listing& l) {
    std::vector<std::string> out;
    for (const auto& f : *l) out.push_back(f.Path);
    return out;
}

TEST_F(TreeTest, ResolvesTheLongestMountPathOnASlashBoundary) {
    struct Case {
        std::vector<std::string> mounts;
        std::string path;
        std::string want;  // empty: no storage
    };
    // A mount path matches only where a path segment ends: "/a" answers for "/a" and "/a/bc" but
    // not for "/ab". Of several that match, the longest wins, and "/" takes what is left.
    const Case cases[] = {
        {{"/a", "/b"}, "/b/a/x", "/b"},
        {{"/a", "/ab"}, "/ab/c", "/ab"},
        {{"/a"}, "/ab", ""},
        {{"/a"}, "/a", "/a"},
        {{"/a", "/a/b"}, "/a/b/c", "/a/b"},
        {{"/a", "/a/b"}, "/a/bc", "/a"},
        {{"/a/b"}, "/a", ""},
        {{"/", "/a"}, "/x/y", "/"},
        {{"/", "/a"}, "/a/y", "/a"},
        {{"/media/music"}, "/media/music/x.mp3", "/media/music"},
        {{}, "/x", ""},
    };
    for (const Case& c : cases) {
        // Mounts of the previous case would still answer, such as "/a" where the next case expects
        // nothing.
        unmountAll();
        std::map<std::string, std::shared_ptr<Counting>> byPath;
        // Kept by path, so that the check tells which instance answered and not merely that one
        // did.
        for (const auto& m : c.mounts) byPath[m] = mountCounting(m);
        auto got = ResolveStorage(c.path);
        if (c.want.empty()) {
            EXPECT_EQ(got, nullptr) << c.path;
        } else {
            EXPECT_EQ(got, byPath[c.want]) << c.path << " wants " << c.want;
        }
    }
}

TEST_F(TreeTest, RootListsMountPointsInMountPathOrder) {
    // With nothing mounted the root is still a folder, an empty one, and not an error.
    auto empty = ListFile("/");
    ASSERT_TRUE(empty);
    EXPECT_TRUE((*empty)->empty());

    // Mounted in reverse order, so that the sorted result cannot come from the order of mounting.
    mountCounting("/media/music");
    mountCounting("/b");
    mountCounting("/a");
    // Changes the time on the mounted instance's own copy of the record, which is where the
    // listing takes it from.
    model::Storage withTime = *mountedAt("/b")->GetData();
    withTime.UpdatedAt = util::Time{.unixSeconds = 1700000000};
    mountedAt("/b")->SetData(withTime);

    // Five spellings of the root; ".." cannot climb above it.
    for (const char* root : {"/", "", "\\", "/..", "//"}) {
        auto list = ListFile(root);
        ASSERT_TRUE(list) << root;
        EXPECT_EQ(paths(*list), (std::vector<std::string>{"/a", "/b", "/media/music"})) << root;
    }
    auto list = *ListFile("/");
    // The name is the whole mount path without its leading slash, not just its last part.
    EXPECT_EQ((*list)[2].Name, "media/music");
    EXPECT_TRUE((*list)[1].IsFolder);
    EXPECT_EQ((*list)[1].Modified, withTime.UpdatedAt);
    EXPECT_TRUE((*list)[1].FileId.empty());
}

TEST_F(TreeTest, CachedListingAsksTheEngineOncePerLifetime) {
    auto c = mountCounting("/c");
    testing::LogCapture log(log::Sugar());

    // The two spellings, "/c/dir/" here and "c/dir" below, have to share one cache entry.
    auto first = ListFile("/c/dir/");
    ASSERT_TRUE(first);
    EXPECT_EQ(paths(*first), (std::vector<std::string>{"/c/dir/f.txt", "/c/dir/sub"}));
    // One second short of the default lifetime of 300 seconds.
    clock.Advance(299s);
    auto second = ListFile("c/dir");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);  // the same shared listing
    EXPECT_EQ(c->lists, 1);
    EXPECT_NE(log.Text().find("debug\t[CACHE] list path: /c/dir"), std::string::npos) << log.Text();

    // Now exactly 300 seconds old: an entry is already stale at the end of its lifetime, not just
    // after it.
    clock.Advance(1s);
    ASSERT_TRUE(ListFile("/c/dir"));
    EXPECT_EQ(c->lists, 2);
}

// What is cached belongs to the mounted instance as configured: a storage
// replaced at the same mount path, or changed, is asked afresh at once.
TEST_F(TreeTest, CacheFollowsTheMountedStorage) {
    auto first = mountCounting("/c");
    ASSERT_TRUE(ListFile("/c/dir"));
    // Finds the file in the listing cached by the line above, so the engine is asked for a link
    // but not for another listing.
    ASSERT_TRUE(GetFile("/c/dir/f.txt"));
    EXPECT_EQ(first->lists, 1);
    EXPECT_EQ(first->links, 1);

    auto second = mountCounting("/c");  // another storage at the same path
    ASSERT_TRUE(ListFile("/c/dir"));
    auto link = GetFile("/c/dir/f.txt");
    ASSERT_TRUE(link);
    EXPECT_EQ(second->lists, 1);
    EXPECT_EQ(second->links, 1);

    // The same instance configured anew (as a change of the storage does).
    model::Storage record = *second->GetData();
    // The setting concerns links only, so the new listing below is owed to the instance being
    // configured again, not to this value.
    record.Extra = R"({"expire_seconds": 60})";
    ASSERT_TRUE(initStorage(second, record));
    ASSERT_TRUE(ListFile("/c/dir"));
    EXPECT_EQ(second->lists, 2);
    EXPECT_EQ(first->lists, 1);
}

TEST_F(TreeTest, ListingPassesDownTheIdFromTheParentsCachedListing) {
    auto c = mountCounting("/c");
    ASSERT_TRUE(ListFile("/c"));         // parent is "/": no id
    ASSERT_TRUE(ListFile("/c/sub"));
    ASSERT_TRUE(ListFile("/c/sub/sub"));
    ASSERT_TRUE(ListFile("/c/other/x"));  // parent never listed
    // Each id comes from the listing one level up: "/c" gave the id of "/c/sub", and that listing
    // gave the id of "/c/sub/sub". For "/c/other/x" the parent is not listed just to learn an id,
    // so there are four calls and the last has none.
    EXPECT_EQ(c->ListedIds(), (std::vector<std::string>{"", "id:/c/sub", "id:/c/sub/sub", ""}));
}

TEST_F(TreeTest, FailedListingsAreNotCached) {
    auto c = mountCounting("/c");
    // The second round would be answered without the engine if the first failure had been kept.
    for (int i = 0; i < 2; ++i) {
        auto r = ListFile("/c/broken");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "listing failed");
    }
    EXPECT_EQ(c->lists, 2);
}

TEST_F(TreeTest, UncachedEnginesAreListedEveryTime) {
    auto c = mountCounting("/n", true);
    ASSERT_TRUE(ListFile("/n/x"));
    ASSERT_TRUE(ListFile("/n/x"));
    EXPECT_EQ(c->lists, 2);
    // Nothing was put into the cache at all, rather than stored and then passed over.
    EXPECT_EQ(memcache::Shared().Size(), 0u);
}

TEST_F(TreeTest, PathsInsideNoMountAreEmptyFolders) {
    mountCounting("/a");
    // Shares its first letters with the mount "/a" but lies outside it. Listing such a path
    // succeeds, whereas GetFile reports an error for one.
    auto r = ListFile("/ab/c");
    ASSERT_TRUE(r);
    EXPECT_TRUE((*r)->empty());
}

TEST_F(TreeTest, GetFileOfACachedStorageCarriesItsCachedLink) {
    // Links live for 10 seconds here, while listings keep their longer default, so the two can be
    // seen to expire separately.
    auto c = mountCounting("/c", false, R"({"expire_seconds": 10})");
    testing::LogCapture log(log::Sugar());

    auto f = GetFile("/c/dir/f.txt");
    ASSERT_TRUE(f) << f.error().text;
    // The engine builds the address from the file id, which shows that Link was given the entry
    // found in the folder's listing.
    EXPECT_EQ(f->RawUrl, "https://cdn.example/id:/c/dir/f.txt");
    EXPECT_EQ(f->FileId, "id:/c/dir/f.txt");
    EXPECT_EQ(f->Size, 3);
    EXPECT_EQ(c->links, 1);

    clock.Advance(9s);
    ASSERT_TRUE(GetFile("/c/dir/f.txt"));
    EXPECT_EQ(c->links, 1);
    EXPECT_NE(log.Text().find("debug\t[CACHE] link path: /c/dir/f.txt"), std::string::npos) << log.Text();
    EXPECT_EQ(c->lists, 1);

    clock.Advance(1s);  // the link's own lifetime is over, the listing's is not
    ASSERT_TRUE(GetFile("/c/dir/f.txt"));
    EXPECT_EQ(c->links, 2);
    EXPECT_EQ(c->lists, 1);

    // A folder has no link, so the engine is not asked for one and the count stays at 2.
    auto folder = GetFile("/c/dir/sub");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->IsFolder);
    EXPECT_TRUE(folder->RawUrl.empty());
    EXPECT_EQ(c->links, 2);
}

TEST_F(TreeTest, LinksWithoutExpiryUseTheDefaultAndNegativeOnesStay) {
    // Its expire_seconds is 0, which stands for the default lifetime; the -1 of the other storage
    // means that its link does not expire.
    auto plain = mountCounting("/p");
    auto forever = mountCounting("/f", false, R"({"expire_seconds": -1})");
    ASSERT_TRUE(GetFile("/p/f.txt"));
    ASSERT_TRUE(GetFile("/f/f.txt"));
    clock.Advance(299s);
    ASSERT_TRUE(GetFile("/p/f.txt"));
    EXPECT_EQ(plain->links, 1);
    // Long enough for the listings of both storages to expire too. The link at "/f" is still
    // served from the cache after its folder has been listed again.
    clock.Advance(24h);
    ASSERT_TRUE(GetFile("/p/f.txt"));
    ASSERT_TRUE(GetFile("/f/f.txt"));
    EXPECT_EQ(plain->links, 2);
    EXPECT_EQ(forever->links, 1);
}

TEST_F(TreeTest, GetFileErrors) {
    mountCounting("/c");
    mountCounting("/c/nested");
    mountCounting("/n", true);
    struct Case {
        const char* path;
        const char* error;
    };
    // Names are matched with regard to case, and an error from listing the folder is passed on
    // unchanged.
    const Case cases[] = {
        {"/nowhere/x", "dir not exist"},
        {"/c/dir/none.txt", "no such file: /c/dir/none.txt"},
        {"/c/dir/F.TXT", "no such file: /c/dir/F.TXT"},
        {"/c/broken/f.txt", "listing failed"},
        {"/n/f.txt", "dir err"},     // neither a getter nor cached
    };
    for (const Case& c : cases) {
        auto r = GetFile(c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().text, c.error) << c.path;
    }
    // The empty path means the root, which is answered although no listing contains it.
    auto root = GetFile("");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name, "/");
    EXPECT_TRUE(root->IsFolder);
}

// The root and the mount points are folders with a time of their own, which
// the listing above them agrees with: a storage that cannot date its root
// is dated by its record.
TEST_F(TreeTest, RootAndMountPointsAreDatedFolders) {
    auto root = GetFile("/");
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->ModTime().IsZero()) << "dated by the start of the process when nothing is mounted";

    mountCounting("/c");
    mountCounting("/c/nested");
    model::Storage dated = *mountedAt("/c/nested")->GetData();
    dated.UpdatedAt = util::Time{.unixSeconds = 1800000000};
    mountedAt("/c/nested")->SetData(dated);
    // "/c/nested" also lies below the mount "/c", whose engine lists only "f.txt" and "sub". It is
    // found because it is a mount point itself.
    for (const char* path : {"/c", "/c/nested"}) {
        auto f = GetFile(path);
        ASSERT_TRUE(f) << path;
        EXPECT_TRUE(f->IsFolder) << path;
        EXPECT_EQ(f->Path, path);
        EXPECT_FALSE(f->ModTime().IsZero()) << path;
    }
    // Asked for by itself, a mount point is named by its last part, unlike in the root's listing,
    // where the whole mount path is the name.
    EXPECT_EQ(GetFile("/c/nested")->Name, "nested");
    EXPECT_EQ(GetFile("/c/nested")->ModTime(), dated.UpdatedAt);
    EXPECT_EQ(GetFile("/")->ModTime(), dated.UpdatedAt) << "the latest change of a mounted storage";
}

TEST_F(TreeTest, GetFileAsksAGetterDirectly) {
    dir.Write("docs/a.txt", "abc");
    model::Storage add;
    add.MountPath = "/docs";
    add.Engine = "native";
    add.Extra = util::DumpJson(util::Json{{"root_path", dir / "docs"}});
    ASSERT_TRUE(MountStorage(add));
    // The "." is removed before the engine is asked. The native engine answers for a single file
    // itself, so no listing is needed.
    auto f = GetFile("/docs/./a.txt");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Name, "a.txt");
    EXPECT_EQ(f->Size, 3);
    EXPECT_TRUE(f->RawUrl.empty());

    auto list = ListFile("/docs");
    ASSERT_TRUE(list);
    EXPECT_EQ(paths(*list), (std::vector<std::string>{"/docs/a.txt"}));
    EXPECT_EQ(memcache::Shared().Size(), 0u);  // the local disk is never cached
}

TEST_F(TreeTest, ViewListFileStripsEntriesAndAddsTheFolderTexts) {
    mountCounting("/docs");
    // The last two values are the texts expected above and below the list.
    model::FolderSetting fs{0, "/docs", false, "", "top text", "readme text"};
    ASSERT_TRUE(model::Insert(fs));

    auto view = ViewListFile("/docs");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Topmd, "top text");
    EXPECT_EQ(view->Readme, "readme text");
    ASSERT_TRUE(view->List);
    // Two entries as in the plain listing: the view blanks fields but drops no files.
    ASSERT_EQ(view->List->size(), 2u);
    EXPECT_EQ((*view->List)[0].Path, "/docs/f.txt");
    // The engine's ids and addresses stay out of the view.
    const util::Json first = msg::ToJson(*view)["list"][0];
    EXPECT_EQ(first["file_id"], "");
    EXPECT_EQ(first["raw_url"], "");
    EXPECT_EQ(first["path"], "/docs/f.txt");

    // Settings match in standard form, whatever form the path came in.
    auto trailing = ViewListFile("/docs/");
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->Topmd, "top text");
    EXPECT_EQ(trailing->List->size(), 2u);

    auto nowhere = ViewListFile("/elsewhere");
    ASSERT_TRUE(nowhere);
    // Outside the mounts the list is null and not an empty array, while both texts are present and
    // empty. The whole text is compared, so the order of the keys counts as well.
    EXPECT_EQ(util::DumpJson(msg::ToJson(*nowhere)), R"({"list":null,"topmd":"","readme":""})");

    EXPECT_EQ(ViewListFile("/docs/broken").error().text, "listing failed");
}

TEST_F(TreeTest, SubdirKeepsFoldersOnly) {
    mountCounting("/c");
    auto sub = Subdir("/c");
    ASSERT_TRUE(sub);
    // Two checks because there are two layers: the call may fail, and a successful one may still
    // hold a null listing.
    ASSERT_TRUE(*sub);
    // Of the engine's two entries only "sub" is a folder.
    ASSERT_EQ((*sub)->size(), 1u);
    EXPECT_EQ((**sub)[0].Path, "/c/sub");
    // The file id is kept here, whereas the view leaves it out.
    EXPECT_EQ((**sub)[0].FileId, "id:/c/sub");

    auto none = Subdir("/elsewhere");
    ASSERT_TRUE(none);
    // No folders gives a null listing, where ListFile gives an empty one for a path outside the
    // mounts.
    EXPECT_FALSE(*none);
}

TEST_F(TreeTest, ConcurrentListingsShareTheCache) {
    auto c = mountCounting("/c");
    std::vector<std::thread> threads;
    // Threads only count their failures; the total is checked once all have ended.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The remainder keeps every thread to the same ten folders, so after the first
                // rounds the cache can answer. GetFile below uses the listing of the same folder.
                auto r = ListFile("/c/d" + std::to_string(i % 10));
                if (!r || (*r)->size() != 2) ++failures;
                if (!GetFile("/c/d" + std::to_string(i % 10) + "/f.txt")) ++failures;
            }
        });
    }
    // The threads use this function's variables by reference, so they must end before it does, and
    // before the counters are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // Two requests that miss together may both ask; most are served cached.
    EXPECT_LE(c->lists, 40);
    // Ten folders need at least one listing each. The upper limit of 40 is four threads each
    // missing every folder once; the clock stands still, so nothing expires in between.
    EXPECT_GE(c->lists, 10);
}

}  // namespace
}  // namespace pellix::logic
