#include "engines/native/native.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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

    auto empty = n->List(at("/docs/empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    auto rootMount = engine(dir.Path(), "/");
    auto fromRoot = rootMount->List(at("/a"));
    ASSERT_TRUE(fromRoot);
    EXPECT_EQ((*fromRoot)[0].Path, "/a/A.txt");
}

TEST(NativeEngine, ListFailuresCarryTheSystemText) {
    testing::ScratchDir dir;
    dir.Write("f.txt");
    auto n = engine(dir.Path(), "/docs");
    auto missing = n->List(at("/docs/none"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "open " + (dir / "none") + ": no such file or directory");
    auto file = n->List(at("/docs/f.txt"));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text, "open " + (dir / "f.txt") + ": not a directory");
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

// Links are listed as themselves; what they point to is served only when it
// lies inside the root.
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
    EXPECT_EQ(names(*top), (std::vector<std::string>{"away", "in", "inner", "secret-link"}));
    EXPECT_FALSE((*top)[0].IsFolder);  // not followed

    EXPECT_FALSE(n->List(at("/docs/away")));
    EXPECT_FALSE(n->Get("/docs/away/secret.txt"));
    EXPECT_FALSE(n->Get("/docs/secret-link"));
    EXPECT_FALSE(n->Link(at("/docs/secret-link")));
    EXPECT_FALSE(n->Link(at("/docs/away/secret.txt")));

    auto inner = n->List(at("/docs/inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(names(*inner), (std::vector<std::string>{"real.txt"}));
    EXPECT_TRUE(n->Get("/docs/inner/real.txt"));
    EXPECT_TRUE(n->Link(at("/docs/inner/real.txt")));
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

}  // namespace
}  // namespace pellix::native
