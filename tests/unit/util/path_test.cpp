/*
 * Pins how paths are normalised and split as pure text, and how existence is looked up on disk.
 * The text functions are driven by tables of input and wanted output. StandardPath, GetParentDir
 * and SplitPath treat a backslash as a separator, while CleanPath takes it as part of a name. The
 * look-ups run against a temporary folder and have three outcomes: true, false or an error with
 * text.
 */
#include "util/path.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using pellix::util::CleanPath;
using pellix::util::GetParentDir;
using pellix::util::IsDirExist;
using pellix::util::PathExist;
using pellix::util::SplitPath;
using pellix::util::StandardPath;

struct PathCase {
    std::string in;
    std::string want;
};

// The result is rooted whatever the input: "a/./b/" becomes "/a/b" and an empty path becomes "/".
// Three dots are an ordinary name.
TEST(StandardPath, CanonicalFormAndIdempotent) {
    const PathCase cases[] = {
        {"", "/"},
        {"\\", "/"},
        {"/", "/"},
        {"a/./b/", "/a/b"},
        {"a\\b/../c/", "/a/c"},
        {"/..", "/"},
        {"//x//y", "/x/y"},
        {"/a//b\\\\c", "/a/b/c"},
        {"/a/b/..", "/a"},
        {"/./.", "/"},
        {"/a/...", "/a/..."},
        {"/docs/ü ber.txt", "/docs/ü ber.txt"},
        // Attempts to climb above the root stay inside it.
        {"../../etc/passwd", "/etc/passwd"},
        {"..\\..\\windows\\win.ini", "/windows/win.ini"},
        {"a/b/../../../../x", "/x"},
        {"/a/../../..\\..\\b", "/b"},
        {"/mnt/..%2f..", "/mnt/..%2f.."},  // percent forms are names, decoded earlier or never
        // Nearly clean paths: one flaw each.
        {"/a/b/", "/a/b"},
        {"/a\\b", "/a/b"},
        {"/a/.", "/a"},
        {"/a/b/..", "/a"},
        {"/.a/..b", "/.a/..b"},
    };
    for (const auto& c : cases) {
        const std::string got = StandardPath(c.in);
        EXPECT_EQ(got, c.want) << "input: " << c.in;
        // Feeding the result back in must change nothing, so normalising a path twice does no
        // harm.
        EXPECT_EQ(StandardPath(got), got) << "not stable for: " << c.in;
    }
}

// The parent is what stands before the last separator, then normalised. "/a/b/" therefore gives
// "/a/b", since the part after its last slash is empty, and "/a/../b/c" gives "/b". Relative input
// stays relative, with "." when there is no separator.
TEST(GetParentDir, LexicalParentWithBothSeparators) {
    const PathCase cases[] = {
        {"/a/b", "/a"},
        {"/a", "/"},
        {"/", "/"},
        {"a", "."},
        {"", "."},
        {"a/b", "a"},
        {"a\\b", "a"},
        {"\\a\\b\\c", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/../b/c", "/b"},
        {"..\\x", ".."},
        {"/x/./y//z", "/x/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetParentDir(c.in), c.want) << "input: " << c.in;
}

// With a trailing slash the two halves overlap: "/a/b/" gives the folder "/a/b" and the base "b",
// so joining them does not return the input.
TEST(SplitPath, DirIsParentAndBaseIsLastElement) {
    struct Case {
        std::string in, dir, base;
    };
    const Case cases[] = {
        {"/a/b", "/a", "b"},
        {"/a", "/", "a"},
        {"/", "/", "/"},
        {"", ".", "."},
        {"a", ".", "a"},
        {"\\x\\y.txt", "/x", "y.txt"},
        {"/music/My Song.flac", "/music", "My Song.flac"},
        {"/a/b/", "/a/b", "b"},
    };
    for (const auto& c : cases) {
        const auto r = SplitPath(c.in);
        EXPECT_EQ(r.dir, c.dir) << "input: " << c.in;
        EXPECT_EQ(r.base, c.base) << "input: " << c.in;
    }
}

// Unlike StandardPath, this keeps relative paths relative and keeps a ".." that has nothing left
// to cancel: "a/../.." is "..". In "a\b/../c" the whole of "a\b" is one name, so the ".." removes
// it and "c" remains.
TEST(CleanPath, SlashIsTheOnlySeparator) {
    const PathCase cases[] = {
        {"", "."},
        {"a/../..", ".."},
        {"/a/../..", "/"},
        {"a\\b/../c", "c"},
        {"/opt/app//runtime/./data/", "/opt/app/runtime/data"},
        {"a/b", "a/b"},
        {"/a/", "/a"},
        {"../a", "../a"},
        {"/a\\b", "/a\\b"},  // a backslash is part of the name here
        {"//", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "input: " << c.in;
}

// Gives each test its own folder holding one file and one subfolder, removed again even after a
// failed assertion.
class FileLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("pellix-path-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Creates the parent too, and must come first: opening a file for writing does not create
        // its folder.
        std::filesystem::create_directories(dir_ / "sub");
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the test body starts.
        std::ofstream(dir_ / "file.txt") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string at(const std::string& rel) const { return (dir_ / rel).string(); }

    std::filesystem::path dir_;
};

TEST_F(FileLookup, PathExistTellsAbsenceFromFailure) {
    // Comparing with true also requires that the look-up succeeded; an error equals neither value.
    EXPECT_EQ(PathExist(at("file.txt")), true);
    EXPECT_EQ(PathExist(at("sub")), true);
    EXPECT_EQ(PathExist(at("missing")), false);
    EXPECT_EQ(PathExist(""), false);

    // A file used as a directory is a failed look-up, not an absent path.
    const auto through = PathExist(at("file.txt/x"));
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().text, "stat " + at("file.txt/x") + ": not a directory");

    // An embedded NUL must not silently look up the shorter name.
    EXPECT_FALSE(PathExist(at("file.txt") + std::string("\0x", 2)));
}

// Here a missing path is an error, where PathExist answers false. A file that exists but is no
// folder is a plain false.
TEST_F(FileLookup, IsDirExistTreatsAbsenceAsError) {
    EXPECT_EQ(IsDirExist(at("sub")), true);
    EXPECT_EQ(IsDirExist(at("file.txt")), false);

    const auto missing = IsDirExist(at("missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "stat " + at("missing") + ": no such file or directory");
}

}  // namespace
