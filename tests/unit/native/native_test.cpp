#include "engines/native/native.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "support/scratch_dir.hpp"

namespace pellix::native {
namespace {

std::unique_ptr<Native> engine(const std::string& root, const std::string& mountPath) {
    auto n = std::make_unique<Native>();
    model::Storage r;
    r.MountPath = mountPath;
    n->SetData(r);
    EXPECT_TRUE(n->GetExtra().FillJson(util::DumpJson(util::Json{{"root_path", root}})));
    return n;
}

msg::FileInfo at(std::string path) {
    msg::FileInfo f;
    f.Path = std::move(path);
    return f;
}

// Whether the file a virtual path links to can be opened for serving.
bool opens(storage::Storage& s, const std::string& path) {
    auto link = s.Link(at(path));
    return link && s.OpenLink(*link).has_value();
}

std::vector<std::string> names(const std::vector<msg::FileInfo>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.Name);
    return out;
}

TEST(NativeEngine, ConfigAndForm) {
    Native n;
    EXPECT_EQ(n.GetConfig().Name, "native");
    EXPECT_TRUE(n.IsDirect());
    EXPECT_FALSE(n.AllowCache());
    EXPECT_EQ(n.AsGetter(), &n);
    EXPECT_EQ(n.GetExtra().Json(), R"({"root_path":""})");
}

TEST(NativeEngine, MountNeedsAnExistingDirectory) {
    testing::ScratchDir dir;
    dir.Write("file.txt", "x");
    EXPECT_TRUE(engine(dir.Path(), "/d")->Mount());

    auto onFile = engine(dir / "file.txt", "/d")->Mount();
    ASSERT_FALSE(onFile);
    EXPECT_EQ(onFile.error().text, "native mount err: <nil>");

    auto missing = engine(dir / "gone", "/d")->Mount();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "native mount err: stat " + (dir / "gone") + ": no such file or directory");
}

// Whatever a virtual path holds, its local path stays inside the root.
TEST(NativeEngine, GetApathNeverLeavesTheRoot) {
    struct Case {
        const char* path;
        const char* rest;  // expected local path below the root
    };
    const Case cases[] = {
        {"/docs", ""},
        {"/docs/a/b.txt", "/a/b.txt"},
        {"/docs/../../etc/passwd", "/etc/passwd"},
        {"/docs/a/../../../x", "/x"},
        {"/docs/..\\..\\x", "/x"},
        {"/docs\\..\\..\\x", "/x"},
        {"/docs//a///b", "/a/b"},
        {"/docs/%2e%2e%2fetc", "/%2e%2e%2fetc"},
        {"/docs/..%2f..%2fetc", "/..%2f..%2fetc"},
        {"/docs/./a/.", "/a"},
        {"/docsx/a", "/docsx/a"},   // not below the mount path: the whole path, still rooted
        {"/../../etc", "/etc"},
        {"..", ""},
        {"", ""},
    };
    auto n = engine("/srv/root", "/docs");
    for (const Case& c : cases) {
        auto apath = n->getApath(c.path);
        ASSERT_TRUE(apath) << c.path;
        EXPECT_EQ(*apath, std::string("/srv/root") + c.rest) << c.path;
    }
    EXPECT_FALSE(n->getApath(std::string("/docs/a\0/../../..", 16)));
    EXPECT_FALSE(engine("", "/docs")->getApath("/docs/etc"));
}

TEST(NativeEngine, GetApathWithABackslashRoot) {
    auto n = engine("D:\\ui", "/docs");
    EXPECT_EQ(*n->getApath("/docs/a/b.txt"), "D:/ui/a/b.txt");
    EXPECT_EQ(*n->getApath("/docs"), "D:/ui");
}

TEST(NativeEngine, ListsByteOrderWithVirtualPaths) {
    testing::ScratchDir dir;
    dir.Write("a/b.txt", "bb");
    dir.Write("a/A.txt", "a");
    dir.Mkdir("a/a");
    dir.Mkdir("empty");
    auto n = engine(dir.Path(), "/docs");

    auto list = n->List(at("/docs/a"));
    ASSERT_TRUE(list) << list.error().text;
    EXPECT_EQ(names(*list), (std::vector<std::string>{"A.txt", "a", "b.txt"}));
    EXPECT_EQ((*list)[0].Path, "/docs/a/A.txt");
    EXPECT_FALSE((*list)[0].IsFolder);
    EXPECT_TRUE((*list)[1].IsFolder);
    EXPECT_EQ((*list)[2].Size, 2);
    EXPECT_TRUE((*list)[2].FileId.empty());
    EXPECT_TRUE((*list)[2].RawUrl.empty());
    EXPECT_GT((*list)[2].Modified.unixSeconds, 1'600'000'000);

    auto top = n->List(at("/docs"));
    ASSERT_TRUE(top);
    EXPECT_EQ(names(*top), (std::vector<std::string>{"a", "empty"}));
    EXPECT_EQ((*top)[0].Path, "/docs/a");

    // An upload's hidden staging name (left by a kill mid-upload) is no entry.
    dir.Write("empty/.pellix-upload-Ab3dE5gH7jK9", "half");
    auto empty = n->List(at("/docs/empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    auto rootMount = engine(dir.Path(), "/");
    auto fromRoot = rootMount->List(at("/a"));
    ASSERT_TRUE(fromRoot);
    EXPECT_EQ((*fromRoot)[0].Path, "/a/A.txt");
}

// The system's reason, with the virtual path: the texts reach clients, the
// server's directories must not.
TEST(NativeEngine, ListFailuresCarryTheSystemTextWithTheVirtualPath) {
    testing::ScratchDir dir;
    dir.Write("f.txt");
    auto n = engine(dir.Path(), "/docs");
    auto missing = n->List(at("/docs/none"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "open /docs/none: no such file or directory");
    auto file = n->List(at("/docs/f.txt"));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text, "open /docs/f.txt: not a directory");
}

TEST(NativeEngine, GetDescribesOneEntry) {
    testing::ScratchDir dir;
    dir.Write("root/a/x.txt", "hello");
    auto n = engine(dir / "root", "/docs");

    auto file = n->Get("/docs/a/x.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Name, "x.txt");
    EXPECT_EQ(file->Size, 5);
    EXPECT_FALSE(file->IsFolder);
    EXPECT_TRUE(file->Path.empty());

    auto mountPoint = n->Get("/docs");
    ASSERT_TRUE(mountPoint);
    EXPECT_EQ(mountPoint->Name, "root");
    EXPECT_TRUE(mountPoint->IsFolder);

    auto missing = n->Get("/docs/a/none.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "dir err");
}

TEST(NativeEngine, LinkIsTheLocalPathEvenForADeletedFile) {
    testing::ScratchDir dir;
    auto n = engine(dir.Path(), "/docs");
    auto link = n->Link(at("/docs/gone/../x.bin"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Url, dir / "x.bin");
    EXPECT_EQ(link->Expire.count(), 0);
}

// Links are listed as what they lead to when that lies inside the root, and
// left out otherwise; what they point to is served only inside the root.
TEST(NativeEngine, SymbolicLinksNeverReachOutsideTheRoot) {
    testing::ScratchDir dir;
    dir.Write("outside/secret.txt", "s");
    dir.Write("root/in/real.txt", "r");
    dir.Symlink(dir / "outside", "root/away");
    dir.Symlink(dir / "outside/secret.txt", "root/secret-link");
    dir.Symlink("in", "root/inner");
    auto n = engine(dir / "root", "/docs");

    auto top = n->List(at("/docs"));
    ASSERT_TRUE(top);
    EXPECT_EQ(names(*top), (std::vector<std::string>{"in", "inner"}));
    EXPECT_TRUE((*top)[1].IsFolder);  // the link's target

    EXPECT_FALSE(n->List(at("/docs/away")));
    EXPECT_FALSE(n->Get("/docs/away/secret.txt"));
    EXPECT_FALSE(n->Get("/docs/secret-link"));
    EXPECT_FALSE(opens(*n, "/docs/secret-link"));
    EXPECT_FALSE(opens(*n, "/docs/away/secret.txt"));

    auto inner = n->List(at("/docs/inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(names(*inner), (std::vector<std::string>{"real.txt"}));
    EXPECT_TRUE(n->Get("/docs/inner/real.txt"));
    EXPECT_TRUE(opens(*n, "/docs/inner/real.txt"));
}

// Links are judged by where they end: an absolute link back into the root
// is served, a relative one that climbs out of it is not, and dot segments
// in root_path itself change nothing.
TEST(NativeEngine, LinksAreJudgedByWhereTheyEnd) {
    testing::ScratchDir dir;
    dir.Write("outside/secret.txt", "s");
    dir.Write("root/in/real.txt", "r");
    dir.Symlink(dir / "root/in", "root/abs-in");
    dir.Symlink("../outside", "root/up");
    dir.Symlink("in/../../outside/secret.txt", "root/in-and-up");

    for (const std::string& root : {dir / "root", dir / "root/", dir / "./root", dir / "outside/../root"}) {
        SCOPED_TRACE(root);
        auto n = engine(root, "/docs");
        auto viaAbsolute = n->List(at("/docs/abs-in"));
        ASSERT_TRUE(viaAbsolute) << viaAbsolute.error().text;
        EXPECT_EQ(names(*viaAbsolute), (std::vector<std::string>{"real.txt"}));
        EXPECT_TRUE(n->Get("/docs/abs-in/real.txt"));
        EXPECT_TRUE(opens(*n, "/docs/abs-in/real.txt"));

        auto up = n->List(at("/docs/up"));
        ASSERT_FALSE(up);
        EXPECT_EQ(up.error().text, "path outside of the storage root");
        EXPECT_FALSE(n->Get("/docs/up/secret.txt"));
        EXPECT_FALSE(opens(*n, "/docs/up/secret.txt"));
        auto upLink = n->Link(at("/docs/up/secret.txt"));  // found out only when opened
        ASSERT_TRUE(upLink);
        auto refused = n->OpenLink(*upLink);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "open " + upLink->Url + ": path outside of the storage root");
        EXPECT_FALSE(n->Get("/docs/in-and-up"));
        EXPECT_FALSE(opens(*n, "/docs/in-and-up"));

        EXPECT_EQ(n->Get("/docs")->Name, "root");
        EXPECT_EQ(n->Get("/docs/in/real.txt")->Size, 1);
        auto top = n->List(at("/docs"));
        ASSERT_TRUE(top);
        EXPECT_EQ(names(*top), (std::vector<std::string>{"abs-in", "in"}));
        EXPECT_TRUE((*top)[0].IsFolder);
    }
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// The root is held open between requests; it must follow a new root_path
// and a root directory replaced on disk, stay whole for requests running
// while it changes, and be closed with the engine.
TEST(NativeEngine, RootFollowsChangesAndIsClosedWithTheEngine) {
    testing::ScratchDir dir;
    dir.Write("a/only-a.txt");
    dir.Write("b/only-b.txt");
    const std::size_t before = openDescriptors();
    {
        auto n = engine(dir / "a", "/docs");
        EXPECT_EQ(names(*n->List(at("/docs"))), (std::vector<std::string>{"only-a.txt"}));

        ASSERT_TRUE(n->GetExtra().FillJson(util::DumpJson(util::Json{{"root_path", dir / "b"}})));
        EXPECT_EQ(names(*n->List(at("/docs"))), (std::vector<std::string>{"only-b.txt"}));
        EXPECT_TRUE(n->Get("/docs/only-b.txt"));
        EXPECT_FALSE(n->Get("/docs/only-a.txt"));

        // A root replaced on disk is noticed within a second.
        constexpr auto kRecheck = std::chrono::milliseconds(1100);
        std::filesystem::rename(dir / "b", dir / "b-old");
        dir.Write("b/new.txt");
        std::this_thread::sleep_for(kRecheck);
        EXPECT_EQ(names(*n->List(at("/docs"))), (std::vector<std::string>{"new.txt"}));
        std::filesystem::remove_all(dir / "b");
        std::this_thread::sleep_for(kRecheck);
        auto gone = n->List(at("/docs"));
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().text, "open /docs: no such file or directory");
        std::filesystem::rename(dir / "b-old", dir / "b");

        std::atomic<bool> stop = false;
        std::atomic<int> mixed = 0;
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t) {
            readers.emplace_back([&] {
                while (!stop) {
                    auto list = n->List(at("/docs"));
                    const auto got = list ? names(*list) : std::vector<std::string>{};
                    const bool whole = got == std::vector<std::string>{"only-a.txt"} ||
                                       got == std::vector<std::string>{"only-b.txt"};
                    if (!whole) ++mixed;
                }
            });
        }
        for (int i = 0; i < 300; ++i) {
            const std::string root = dir / (i % 2 ? "a" : "b");
            ASSERT_TRUE(n->GetExtra().FillJson(util::DumpJson(util::Json{{"root_path", root}})));
        }
        stop = true;
        for (auto& r : readers) r.join();
        EXPECT_EQ(mixed, 0);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// A name holding a backslash is listed, but its virtual path reads the
// backslash as a separator, so it cannot be fetched.
TEST(NativeEngine, BackslashNamesAreListedButNotFetched) {
    testing::ScratchDir dir;
    dir.Write("a\\b.txt", "x");
    auto n = engine(dir.Path(), "/docs");
    auto list = n->List(at("/docs"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].Name, "a\\b.txt");
    EXPECT_FALSE(n->Get((*list)[0].Path));
    EXPECT_EQ(*n->getApath((*list)[0].Path), dir / "a/b.txt");
}

// Where a path really leads, as folder settings judge it: below the root,
// through relative and absolute links, into names that do not exist yet,
// and never outside.
TEST(NativeFollowLinks, GivesThePlaceBelowTheRootAPathLeadsTo) {
    testing::ScratchDir dir;
    dir.Write("root/secret/s.txt", "s");
    dir.Write("root/pub/readme.txt", "r");
    dir.Write("outside/o.txt", "o");
    dir.Symlink("../secret", "root/pub/rel");
    dir.Symlink(dir / "root/secret", "root/pub/abs");
    dir.Symlink("../secret/s.txt", "root/pub/file");
    dir.Symlink("rel", "root/pub/chain");
    dir.Symlink("../../outside", "root/pub/out");
    dir.Symlink("loop", "root/pub/loop");
    // A root that is itself a link is compared as what it names.
    dir.Symlink(dir / "root", "via");

    struct Case {
        std::string path;
        std::string want;  // empty: fails
    };
    const Case cases[] = {
        {"/m", "/"},
        {"/m/pub/readme.txt", "/pub/readme.txt"},
        {"/m/pub/rel", "/secret"},
        {"/m/pub/rel/s.txt", "/secret/s.txt"},
        {"/m/pub/abs/s.txt", "/secret/s.txt"},
        {"/m/pub/file", "/secret/s.txt"},
        {"/m/pub/chain/s.txt", "/secret/s.txt"},
        {"/m/pub/rel/new/deeper.txt", "/secret/new/deeper.txt"},  // not there yet
        {"/m/pub/out/o.txt", ""},
        {"/m/pub/loop/x", ""},
    };
    for (const std::string& root : {dir / "root", dir / "via"}) {
        auto n = engine(root, "/m");
        for (const Case& c : cases) {
            Result<std::string> got = n->FollowLinks(c.path);
            if (c.want.empty()) {
                EXPECT_FALSE(got) << root << " " << c.path << " gave " << got.value_or("");
            } else {
                EXPECT_EQ(got.value_or("<error>"), c.want) << root << " " << c.path;
            }
        }
    }
}

// The judgement of where a path leads and the open that serves it walk from
// the same held root: a root path swapped to another directory in between
// cannot make a file of a guarded folder pass as one of an open folder. The
// engine trusts its held root for a second before it looks at the path
// again; whichever root both steps use, they must use the same one.
TEST(NativeFollowLinks, JudgesWhatTheEngineOpensEvenWhenTheRootPathIsSwapped) {
    testing::ScratchDir dir;
    dir.Write("a/secret/s.txt", "secret");
    dir.Write("a/pub/.keep");
    dir.Symlink("../secret/s.txt", "a/pub/f.txt");
    dir.Write("b/pub/f.txt", "plain");
    dir.Symlink(dir / "a", "via");
    auto n = engine(dir / "via", "/m");
    ASSERT_EQ(n->FollowLinks("/m/pub/f.txt").value_or("<error>"), "/secret/s.txt");  // the root is held

    dir.Symlink(dir / "b", "via.next");
    ASSERT_EQ(::rename((dir / "via.next").c_str(), (dir / "via").c_str()), 0);
    const Result<std::string> judged = n->FollowLinks("/m/pub/f.txt");
    Result<storage::Opener::Opened> opened = n->Open("/m/pub/f.txt");
    ASSERT_TRUE(judged && opened) << (judged ? opened.error().text : judged.error().text);
    char buf[16] = {};
    const ssize_t got = ::pread(opened->fd.get(), buf, sizeof buf, 0);
    const std::string served(buf, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    EXPECT_EQ(*judged, served == "secret" ? "/secret/s.txt" : "/pub/f.txt") << "served " << served;
}

}  // namespace
}  // namespace pellix::native
