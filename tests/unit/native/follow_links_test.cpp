// Where a path of a local storage really leads, as folder settings judge
// it: below the root, through relative and absolute links, into names that
// do not exist yet, and never outside.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engines/native/native.hpp"
#include "support/scratch_dir.hpp"

namespace pellix::native {
namespace {

std::unique_ptr<Native> engineAt(const std::string& root, const std::string& mountPath) {
    auto n = std::make_unique<Native>();
    model::Storage r;
    r.MountPath = mountPath;
    n->SetData(r);
    EXPECT_TRUE(n->GetExtra().FillJson(util::DumpJson(util::Json{{"root_path", root}})));
    return n;
}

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
        auto n = engineAt(root, "/m");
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

}  // namespace
}  // namespace pellix::native
