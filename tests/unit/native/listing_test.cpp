// The parts of a folder listing that must give what the plain way gives:
// batched look-ups against one fstatat per name, the name order against
// std::sort, and a listing large enough to take the batched way.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engines/native/name_order.hpp"
#include "engines/native/native.hpp"
#include "engines/native/stat_batch.hpp"
#include "support/scratch_dir.hpp"
#include "util/unique_fd.hpp"

namespace pellix::native {
namespace {

std::vector<EntryStat> statAll(int dirFd, const std::vector<std::string>& names, bool batched) {
    std::vector<const char*> c;
    for (const std::string& n : names) c.push_back(n.c_str());
    std::vector<EntryStat> out(names.size());
    (batched ? StatEach : StatEachOneByOne)(dirFd, c, out);
    return out;
}

// Files, folders, links (to a file, to a folder, to nothing), names that
// are not there or cannot be, over several batches and their edges.
TEST(StatBatch, GivesWhatOneFstatatPerNameGives) {
    testing::ScratchDir dir;
    std::vector<std::string> all;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "f-" + std::to_string(i);
        switch (i % 10) {
            case 0: dir.Mkdir(name); break;
            case 1: dir.Symlink("f-2", name); break;
            case 3: dir.Symlink("f-0", name); break;
            case 5: dir.Symlink("nowhere", name); break;
            case 7: break;  // never made: ENOENT
            default: dir.Write(name, std::string(static_cast<std::size_t>(i), 'x'));
        }
        all.push_back(name);
    }
    all.push_back("f-2/below-a-file");   // ENOTDIR
    all.push_back(std::string(300, 'n'));  // ENAMETOOLONG
    util::UniqueFd fd(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    // The thread keeps its ring from call to call: each count runs on the
    // ring the calls before it left.
    for (std::size_t count : {0uz, 1uz, 15uz, 16uz, 128uz, 129uz, 256uz, all.size()}) {
        SCOPED_TRACE(count);
        const std::vector<std::string> names(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        const auto batched = statAll(fd.get(), names, true);
        const auto plain = statAll(fd.get(), names, false);
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(batched[i].err, plain[i].err);
            EXPECT_EQ(batched[i].isDir, plain[i].isDir);
            EXPECT_EQ(batched[i].isLink, plain[i].isLink);
            EXPECT_EQ(batched[i].size, plain[i].size);
            EXPECT_EQ(batched[i].mtimeSeconds, plain[i].mtimeSeconds);
            EXPECT_EQ(batched[i].mtimeNanos, plain[i].mtimeNanos);
        }
    }
    const auto last = statAll(fd.get(), all, true);
    EXPECT_EQ(last[7].err, ENOENT);
    EXPECT_TRUE(last[0].isDir);
    EXPECT_TRUE(last[1].isLink);
    EXPECT_EQ(last[2].size, 2);
    EXPECT_EQ(last[300].err, ENOTDIR);
    EXPECT_EQ(last[301].err, ENAMETOOLONG);
}

std::vector<std::string> sortedByName(const std::vector<std::string>& names) {
    std::vector<std::uint32_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    SortByName(names, order);
    std::vector<std::string> out;
    for (std::uint32_t i : order) out.push_back(names[i]);
    return out;
}

TEST(NameOrder, IsTheOrderOfTheBytes) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"only"},
        {"b", "a", "ab", "abc", "aa", "A", "_", "Z"},
        // a long shared beginning; tails that differ past the first eight bytes after it
        {"IMG_20240101_120000_0002.jpg", "IMG_20240101_120000_0001.jpg", "IMG_20240101_120000_0001.jpeg",
         "IMG_20240101_12", "IMG_20240101_120000_0001.jp", "IMG_20240101_120000_0001.jpg~"},
        // names ending inside the compared eight bytes, and the shared beginning whole
        {"file-", "file-1", "file-10", "file-1000000000", "file-100000000", "file-100000001", "file-2"},
        // bytes above 0x7f sort after ASCII, as std::string compares them
        {"z", "\xc3\xa9t\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87", "a", "\xc3\xa9", "\x7f"},
    };
    for (const auto& names : cases) {
        auto expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedByName(names), expected);
    }

    // Many names of few letters: equal keys and long shared runs everywhere.
    std::mt19937 rng(7);
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) {
        std::string n = "shared-prefix-";
        const int len = 1 + static_cast<int>(rng() % 14);
        for (int k = 0; k < len; ++k) n += "ab\xc3"[rng() % 3];
        many.push_back(n);
    }
    std::sort(many.begin(), many.end());
    many.erase(std::unique(many.begin(), many.end()), many.end());
    auto shuffled = many;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    EXPECT_EQ(sortedByName(shuffled), many);
}

// A folder large enough for batched look-ups lists as a small one does:
// byte order, links as what they lead to, links out of the root and
// staging names left out.
TEST(NativeEngine, ListsALargeFolderEntryByEntry) {
    testing::ScratchDir dir;
    dir.Write("outside.txt", "secret");
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "n-" + std::to_string(i) + ".txt";
        dir.Write("root/" + name, std::string(static_cast<std::size_t>(i % 7), 'x'));
        expected.push_back(name);
    }
    dir.Mkdir("root/sub");
    dir.Symlink("n-5.txt", "root/link-in");
    dir.Symlink(dir / "outside.txt", "root/link-out");
    dir.Symlink("gone", "root/link-dangling");
    dir.Write("root/.pellix-upload-Ab3dE5gH7jK9", "half");
    expected.push_back("sub");
    expected.push_back("link-in");
    std::sort(expected.begin(), expected.end());

    Native n;
    model::Storage r;
    r.MountPath = "/docs";
    n.SetData(r);
    ASSERT_TRUE(n.GetExtra().FillJson(util::DumpJson(util::Json{{"root_path", dir / "root"}})));
    msg::FileInfo at;
    at.Path = "/docs";
    auto list = n.List(at);
    ASSERT_TRUE(list) << list.error().text;
    std::vector<std::string> names;
    for (const msg::FileInfo& f : *list) {
        names.push_back(f.Name);
        EXPECT_EQ(f.Path, "/docs/" + f.Name);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "root/" + f.Name).c_str(), &st), 0) << f.Name;
        EXPECT_EQ(f.IsFolder, S_ISDIR(st.st_mode)) << f.Name;
        if (!f.IsFolder) {
            EXPECT_EQ(f.Size, st.st_size) << f.Name;
        }
        EXPECT_EQ(f.Modified.unixSeconds, st.st_mtim.tv_sec) << f.Name;
        EXPECT_EQ(f.Modified.nanos, st.st_mtim.tv_nsec) << f.Name;
    }
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace pellix::native
