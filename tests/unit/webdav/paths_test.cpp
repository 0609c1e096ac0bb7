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
    for (const char* name : {"", "/", "/a/..", "/.."}) {
        auto r = d.RemoveAll(name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), std::errc::invalid_argument);
        EXPECT_FALSE(d.Rename(name, "/x"));
        EXPECT_FALSE(d.Rename("/x", name));
    }
    EXPECT_TRUE(std::filesystem::is_directory(root));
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
        AppendHref(out, c.in);
        EXPECT_EQ(out, "<D:href>" + c.want) << c.in;
        EXPECT_EQ(out.substr(8), xml::Escape(encodeHref(c.in))) << c.in;
    }
}

}  // namespace
