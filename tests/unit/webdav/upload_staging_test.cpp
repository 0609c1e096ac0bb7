// Leftover upload names: only those of processes that no longer run go.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/process_stats.hpp"
#include "support/temp_dir.hpp"
#include "webdav/upload_staging.hpp"

namespace {

using namespace pellix;
using namespace pellix::webdav;
namespace fs = std::filesystem;

std::string nameOf(const std::string& path) { return fs::path(path).filename().string(); }

// The mark part of a staging name made by this process: "<pid>.<start>".
std::string markOf(const std::string& name) {
    const std::string rest = name.substr(std::string(".pellix-upload-").size());
    return rest.substr(0, rest.find('-'));
}

// A child that waits until it is killed.
struct Child {
    pid_t pid = ::fork();
    Child() {
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    void End() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Child() { End(); }
};

TEST(UploadStaging, OnlyNamesOfEndedProcessesAreLeftovers) {
    const std::string own = nameOf(NewStagingPath("/x"));
    ASSERT_EQ(own.rfind(".pellix-upload-", 0), 0u) << own;
    EXPECT_NE(nameOf(NewStagingPath("/x")), own) << "names repeat";

    Child child;
    ASSERT_GT(child.pid, 0);
    const std::string childName = ".pellix-upload-" + support::ProcessMark(child.pid) + "-abc";
    struct Case {
        std::string name;
        bool leftover;
    };
    const Case cases[] = {
        {own, false},                                              // this process's own
        {childName, false},                                        // another running process's
        {".pellix-upload-" + std::to_string(child.pid) + ".1-abc", true},  // its id, another start
        {".pellix-upload-4194304999.77-abc", true},                // no such process
        {".pellix-upload-Ab3dE5gH7jK9", true},                     // no mark at all
        {".pellix-upload-12x.3-abc", true},                        // a mark that does not read
        {"report.txt", false},                                     // no staging name
        {"x.pellix-upload-1.2-abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLeftoverStagingName(c.name), c.leftover) << c.name;

    child.End();
    EXPECT_TRUE(IsLeftoverStagingName(childName)) << "the child has ended";
    EXPECT_EQ(markOf(own), support::ProcessMark(::getpid())) << own;
}

TEST(UploadStaging, SweepRemovesLeftoverFilesAndNothingElse) {
    support::TempDir tmp;
    support::TempDir outside;
    const std::string own = nameOf(NewStagingPath("/x"));
    const std::string dead = ".pellix-upload-4194304999.77-abc";
    tmp.Write(dead, "gone");
    tmp.Write("sub/deeper/" + dead, "gone");
    tmp.Write("sub/" + own, "live");
    tmp.Write("sub/keep.txt", "kept");
    tmp.Write(".pellix-upload-folder/" + dead, "a folder of that name is no upload, nor is what it holds");
    outside.Write(dead, "not below the root");
    fs::create_directory_symlink(outside.Path(), tmp.Path() / "link");
    fs::create_symlink(outside / dead, tmp / ".pellix-upload-link");

    SweepTotals t = SweepLeftoverStaging(tmp.Path().string(), 1000);
    EXPECT_TRUE(t.complete);
    EXPECT_EQ(t.removed, 2u);
    EXPECT_FALSE(fs::exists(tmp / dead));
    EXPECT_FALSE(fs::exists(tmp / ("sub/deeper/" + dead)));
    for (const std::string& stays : {"sub/" + own, std::string("sub/keep.txt"), ".pellix-upload-folder/" + dead}) {
        EXPECT_TRUE(fs::exists(tmp / stays)) << stays;
    }
    EXPECT_TRUE(fs::is_symlink(tmp / ".pellix-upload-link"));
    EXPECT_TRUE(fs::exists(outside / dead)) << "the walk followed a link out of its root";

    // The bound stops the walk; a later sweep goes on where it finds work.
    tmp.Write("a/" + dead, "x");
    tmp.Write("b/" + dead, "x");
    t = SweepLeftoverStaging(tmp.Path().string(), 2);
    EXPECT_FALSE(t.complete);
    EXPECT_EQ(t.entries, 3u);
    EXPECT_EQ(SweepLeftoverStaging(tmp.Path().string(), 1000).removed, 2u - t.removed);
    // A missing root is no error.
    EXPECT_EQ(SweepLeftoverStaging(tmp / "none", 1000).removed, 0u);
}

}  // namespace
