#include "util/beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace pellix::util {
namespace {

// What opening a path beneath the root should give: the content of the
// file reached, a folder (named by a file it holds), or a refusal.
struct Expect {
    enum Kind { File, Folder, Outside, Errno } kind;
    std::string value;  // the content, the name inside the folder, or unused
    int err = 0;
};
Expect file(std::string content) { return {Expect::File, std::move(content)}; }
Expect folder(std::string holds) { return {Expect::Folder, std::move(holds)}; }
Expect refusedOutside() { return {Expect::Outside, {}}; }
Expect systemError(int err) { return {Expect::Errno, {}, err}; }

std::string readAll(int fd) {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

void check(const Beneath& got, const Expect& want) {
    switch (want.kind) {
        case Expect::File:
            ASSERT_TRUE(got) << "refused, errno " << got.error().err;
            EXPECT_EQ(readAll(got->get()), want.value);
            break;
        case Expect::Folder: {
            ASSERT_TRUE(got) << "refused, errno " << got.error().err;
            struct stat st {};
            EXPECT_EQ(::fstatat(got->get(), want.value.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
            break;
        }
        case Expect::Outside:
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, BeneathRefusal::Outside);
            break;
        case Expect::Errno:
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, BeneathRefusal::System);
            EXPECT_EQ(got.error().err, want.err);
            break;
    }
}

// Links are judged by where they end, as realpath(3) would, and the kernel's
// one-call look-up and the component walk agree on every case: the walk
// alone is what serves the paths the kernel refuses.
TEST(OpenBeneath, LinksAreServedOnlyWhereTheyEndInsideTheRoot) {
    support::TempDir dir;
    dir.Write("outside/secret.txt", "secret");
    dir.Write("root/data.txt", "data");
    dir.Write("root/in/real.txt", "real");
    std::filesystem::create_directory(dir / "root/in/deep");
    auto link = [&dir](const std::string& target, const std::string& at) {
        std::filesystem::create_symlink(target, dir / at);
    };
    const std::string root = dir / "root";
    link("in/real.txt", "root/rel-in");
    link("../outside/secret.txt", "root/rel-out");
    link(root + "/in/real.txt", "root/abs-in");
    link(dir / "outside/secret.txt", "root/abs-out");
    link(dir / "outside", "root/abs-out-dir");
    link(root + "/in", "root/abs-in-dir");
    link(root, "root/self");
    link("../../root/data.txt", "root/in/leave-and-return");
    link("abs-in", "root/chain-1");
    link("chain-1", "root/chain-2");
    link("loop-b", "root/loop-a");
    link("loop-a", "root/loop-b");
    link("in/deep", "root/deep-link");
    link("..", "root/up");
    link("nothing", "root/dangling");
    link(dir / "outside/nothing", "root/dangling-out");
    // A chain of exactly the kernel's limit, and one more.
    link(root + "/data.txt", "root/hop-40");
    for (int i = 39; i >= 0; --i) link("hop-" + std::to_string(i + 1), "root/hop-" + std::to_string(i));

    struct Case {
        const char* path;
        int flags;
        Expect want;
    };
    const Case cases[] = {
        {"data.txt", O_RDONLY, file("data")},
        {".", O_RDONLY | O_DIRECTORY, folder("data.txt")},
        {"", O_RDONLY | O_DIRECTORY, folder("data.txt")},
        {"rel-in", O_RDONLY, file("real")},
        {"rel-out", O_RDONLY, refusedOutside()},
        {"abs-in", O_RDONLY, file("real")},
        {"abs-out", O_RDONLY, refusedOutside()},
        {"abs-out-dir/secret.txt", O_RDONLY, refusedOutside()},
        {"abs-out-dir", O_RDONLY | O_DIRECTORY, refusedOutside()},
        {"abs-in-dir", O_RDONLY | O_DIRECTORY, folder("real.txt")},
        {"abs-in-dir/real.txt", O_RDONLY, file("real")},
        {"self", O_RDONLY | O_DIRECTORY, folder("data.txt")},
        {"self/in/real.txt", O_RDONLY, file("real")},
        {"in/leave-and-return", O_RDONLY, file("data")},
        {"chain-2", O_RDONLY, file("real")},
        {"loop-a", O_RDONLY, systemError(ELOOP)},
        // ".." after a link to a folder is the target's parent, not the
        // link's folder: in/deep/.. is in.
        {"deep-link/../real.txt", O_RDONLY, file("real")},
        {"deep-link/..", O_RDONLY | O_DIRECTORY, folder("real.txt")},
        {"up", O_RDONLY | O_DIRECTORY, refusedOutside()},
        {"up/outside/secret.txt", O_RDONLY, refusedOutside()},
        {"up/root/data.txt", O_RDONLY, file("data")},
        {"../outside/secret.txt", O_RDONLY, refusedOutside()},
        {"dangling", O_RDONLY, systemError(ENOENT)},
        {"dangling-out", O_RDONLY, refusedOutside()},  // nothing about what is outside
        {"missing.txt", O_RDONLY, systemError(ENOENT)},
        {"data.txt/x", O_RDONLY, systemError(ENOTDIR)},
        {"data.txt", O_RDONLY | O_DIRECTORY, systemError(ENOTDIR)},
        {"hop-1", O_RDONLY, file("data")},
        {"hop-0", O_RDONLY, systemError(ELOOP)},
    };
    const UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(rootFd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        {
            SCOPED_TRACE("OpenBeneath");
            check(OpenBeneath(rootFd.get(), c.path, c.flags), c.want);
        }
        {
            SCOPED_TRACE("WalkBeneath");
            check(WalkBeneath(rootFd.get(), c.path, c.flags), c.want);
        }
    }
    // O_PATH gives the object itself, for a look at what it is.
    Beneath looked = WalkBeneath(rootFd.get(), "abs-in-dir", O_PATH);
    ASSERT_TRUE(looked);
    struct stat st {};
    ASSERT_EQ(::fstat(looked->get(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
}  // namespace pellix::util
