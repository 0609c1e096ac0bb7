/*
 * Checks how request names map to paths below a served directory, and how depth values, entity
 * tags and hrefs are parsed or formed. Most directory tests build a real tree in a TempDir, act on
 * it through Dir, then look at the disk directly, so an operation that reports failure but still
 * changed something is caught. The depth, tag and href tests compare return values and touch no
 * disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "webdav/etag.hpp"
#include "webdav/file_system.hpp"
#include "webdav/handler.hpp"
#include "webdav/multistatus.hpp"
#include "webdav/xml/writer.hpp"

namespace {

using namespace pellix;
using namespace pellix::webdav;

// Dot segments stop at the root: in "/a/../../../etc/passwd" the first ".." cancels a, the next
// two have nothing left to cancel, and etc/passwd lands below mnt. An upload name counts where a
// segment begins with it, so "x.pellix-upload-" stays an ordinary name.
TEST(DavDir, NamesNeverLeaveTheDirectory) {
    Dir d("mnt");
    struct Case {
        std::string name, want;  // empty want: maps to nothing
    };
    const Case cases[] = {
        {"", "mnt"},
        {"/", "mnt"},
        {"/a/b.txt", "mnt/a/b.txt"},
        {"a//b/./c/", "mnt/a/b/c"},
        {"/../x", "mnt/x"},
        {"/a/../../../etc/passwd", "mnt/etc/passwd"},
        {"/a\\..\\..\\x", ""},
        {std::string("/a\0b", 4), ""},
        // The server's hidden upload names, at any depth.
        {"/.pellix-upload-1.2-abc", ""},
        {"/a/.pellix-upload-x/b", ""},
        {"/a/x.pellix-upload-", "mnt/a/x.pellix-upload-"},
    };
    for (const Case& c : cases) {
        auto got = d.resolve(c.name);
        if (c.want.empty()) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_TRUE(IsNotExist(got.error()));
        } else {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, c.want) << c.name;
        }
    }
}

TEST(DavDir, RootCanBeNeitherRemovedNorRenamed) {
    support::TempDir tmp;
    const std::string root = tmp.Path().string() + "/mnt";
    std::filesystem::create_directory(root);
    Dir d(root);
    // Four spellings of the root, each tried as the source and as the target of a rename.
    for (const char* name : {"", "/", "/a/..", "/.."}) {
        auto r = d.RemoveAll(name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), std::errc::invalid_argument);
        EXPECT_FALSE(d.Rename(name, "/x"));
        EXPECT_FALSE(d.Rename("/x", name));
    }
    EXPECT_TRUE(std::filesystem::is_directory(root));
}

// A link of the mirror that leads out of it is as if absent: nothing is
// read, made, replaced or removed through it, and removing it removes the
// link alone. Links that stay inside are followed.
TEST(DavDir, LinksLeadingOutReachNothing) {
    namespace fs = std::filesystem;
    support::TempDir tmp;
    tmp.Write("outside/secret.txt", "secret");
    tmp.Write("mnt/in/real.txt", "real");
    const std::string root = tmp / "mnt";
    fs::create_directory_symlink(tmp / "outside", root + "/away");
    fs::create_symlink(tmp / "outside/secret.txt", root + "/secret-link");
    fs::create_directory_symlink(root + "/in", root + "/inner");  // absolute, inside
    Dir d(root);

    auto absent = [](const auto& r) { return !r && IsNotExist(r.error()); };
    EXPECT_TRUE(absent(d.Stat("/away/secret.txt")));
    EXPECT_TRUE(absent(d.Stat("/secret-link")));
    EXPECT_TRUE(absent(d.OpenFile("/secret-link", OpenMode::ReadOnly, 0)));
    EXPECT_TRUE(absent(d.OpenFile("/away/secret.txt", OpenMode::ReadWrite, 0)));
    EXPECT_TRUE(absent(d.OpenFile("/secret-link", OpenMode::CreateTruncate, 0666)));
    EXPECT_TRUE(absent(d.OpenFile("/away/new.txt", OpenMode::CreateTruncate, 0666)));
    EXPECT_TRUE(absent(d.Mkdir("/away/made", 0777)));
    EXPECT_TRUE(absent(d.CreateTemp("/away/secret.txt", 0666)));
    EXPECT_TRUE(absent(d.Rename("/away/secret.txt", "/taken.txt")));
    EXPECT_TRUE(absent(d.Rename("/in/real.txt", "/away/planted.txt")));
    // Removing a name that counts as absent succeeds, so this result alone does not show whether
    // secret.txt survived; the read below does.
    EXPECT_TRUE(d.RemoveAll("/away/secret.txt"));
    // Made for a target inside the root, so the failure of Publish comes from its second argument.
    auto temp = d.CreateTemp("/in/real.txt", 0666);
    ASSERT_TRUE(temp);
    EXPECT_TRUE(absent(d.Publish(*temp, "/away/secret.txt")));
    EXPECT_TRUE(d.RemoveAll("/away"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/away")));
    EXPECT_EQ(tmp.Read("outside/secret.txt"), "secret");
    // One entry means new.txt, made and planted.txt were not created beside secret.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "outside"), {}), 1);

    auto inner = d.Stat("/inner/real.txt");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->size, 4);
    auto rewritten = d.OpenFile("/inner/real.txt", OpenMode::CreateTruncate, 0666);
    ASSERT_TRUE(rewritten);
    ASSERT_TRUE(rewritten->Write("new"));
    // Read while rewritten is still open, so the bytes must reach the file without a Close.
    EXPECT_EQ(tmp.Read("mnt/in/real.txt"), "new");
}

TEST(DavDir, TemporaryFileShowsOnlyOncePublished) {
    support::TempDir tmp;
    Dir d(tmp.Path().string());
    std::ofstream(tmp.Path().string() + "/f.txt") << "old";
    {
        auto t = d.CreateTemp("/f.txt", 0666);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->Write("dropped"));
    }  // never published
    auto t = d.CreateTemp("/f.txt", 0666);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->Write("new"));
    // The one entry is f.txt itself: neither the dropped temporary nor the open one appears in a
    // listing, even under a hidden name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path().string()), {}), 1);
    ASSERT_TRUE(d.Publish(*t, "/f.txt"));
    ASSERT_TRUE(t->Close());
    auto g = d.CreateTemp("/g.txt", 0666);
    ASSERT_TRUE(g);
    ASSERT_TRUE(d.Publish(*g, "/g.txt"));
    std::ifstream in(tmp.Path().string() + "/f.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path().string()), {}), 2);
}

TEST(DavDepth, OnlyTheThreeExactValues) {
    EXPECT_EQ(parseDepth("0"), 0);
    EXPECT_EQ(parseDepth("1"), 1);
    EXPECT_EQ(parseDepth("infinity"), kInfiniteDepth);
    for (const char* bad : {"", "2", "Infinity", " 1", "01"}) EXPECT_FALSE(parseDepth(bad)) << bad;
}

// The tag is two hexadecimal numbers with nothing between them: 1704067200 seconds is
// 17a6101701650000 in nanoseconds, and size 10 adds a. Minus one second gives -3b9aca00, followed
// by the size 1.
TEST(DavEntityTag, HexOfNanosecondsAndSize) {
    EXPECT_EQ(entityTag(util::Time{1704067200, 0, 0}, 10), "\"17a6101701650000a\"");
    EXPECT_EQ(entityTag(util::Time{1704067200, 0, 0}, 0), "\"17a61017016500000\"");
    EXPECT_EQ(entityTag(util::Time{-1, 0, 0}, 1), "\"-3b9aca001\"");
    // The zero time lies outside what 64 bits of nanoseconds hold: it wraps.
    EXPECT_EQ(entityTag(util::Time{}, 0), "\"-5e4dfc14c2e600000\"");
}

TEST(DavHref, PercentEncodedThenEscapedAsXml) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"/dav/list/file-0001.txt", "/dav/list/file-0001.txt"},
        {"/a b/c&d;e=f@g", "/a%20b/c&amp;d;e=f@g"},
        {"/<x>\"'%?#", "/%3Cx%3E%22%27%25%3F%23"},
        {"/\xC3\xBC/&&", "/%C3%BC/&amp;&amp;"},
        {std::string("/nul\0", 5), "/nul%00"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out = "<D:href>";
        // AppendHref adds to what out already holds; the 8 characters of the opening tag are cut
        // off below to compare with the two-step route. A space becomes %20 in the first step,
        // while an ampersand passes it and is escaped in the second.
        AppendHref(out, c.in);
        EXPECT_EQ(out, "<D:href>" + c.want) << c.in;
        EXPECT_EQ(out.substr(8), xml::Escape(encodeHref(c.in))) << c.in;
    }
}

}  // namespace
