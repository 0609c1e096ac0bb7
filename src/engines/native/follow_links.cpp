// Where a path of the storage really leads: the place below the root that
// its symbolic links point to. Folder settings are kept by virtual path, so
// a link to a guarded folder must be judged by the folder it reaches, not
// by its own name.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engines/native/held_root.hpp"
#include "engines/native/native.hpp"
#include "util/beneath.hpp"
#include "util/path.hpp"

namespace pellix::native {

namespace {

constexpr const char* kLeadsOutsideRoot = "path outside of the storage root";

// The path the kernel knows an open descriptor by: where the walk that
// opened it ended, every link followed.
std::optional<std::string> pathOfFd(int fd) {
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    std::string out(4096, '\0');
    const ssize_t n = ::readlink(name, out.data(), out.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= out.size()) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    if (!out.starts_with('/')) return std::nullopt;
    return out;
}

// real (where a descriptor beneath the root lies) as a rooted path below
// root (where the root's descriptor lies); "/" for the root.
Result<std::string> belowRoot(const std::string& real, const std::string& root) {
    if (real == root) return std::string("/");
    const std::string_view below = root == "/" ? std::string_view(real) : std::string_view(real).substr(root.size());
    if (!real.starts_with(root) || !below.starts_with('/')) return Fail(kLeadsOutsideRoot);
    return std::string(below);
}

// real (where a descriptor found beneath dir lies) as a rooted path below
// dir. Where dir lies is asked once and remembered: a root moved since is
// noticed by real not lying below the remembered place, and asked again.
// (A root moved below a new folder at its old path would still seem to lie
// there; the engine reopens its root path within a second of such a move.)
Result<std::string> placeBelow(const RootDir& dir, const std::string& real) {
    if (std::string known = dir.Place(); !known.empty()) {
        if (Result<std::string> below = belowRoot(real, known)) return below;
    }
    std::optional<std::string> root = pathOfFd(dir.Fd());
    if (!root) return Fail("storage root cannot be resolved");
    Result<std::string> below = belowRoot(real, *root);
    dir.SetPlace(std::move(*root));
    return below;
}

}  // namespace

// The object is found by the same walk from the root's descriptor that
// serving it takes (util::OpenBeneath), and its place read from the
// descriptor found: the root's path is never looked up again, so a root or
// link swapped since cannot make the judgement differ from what is opened.
// Names that do not exist yet are kept as they are after their deepest
// existing ancestor.
Result<std::string> Native::FollowLinks(const std::string& path) {
    Result<Located> at = locate(path);
    if (!at) return Fail(at.error());
    if (at->rest.empty()) return Fail(kLeadsOutsideRoot);
    int err = 0;
    const std::shared_ptr<const RootDir> dir = rootDir(at->root, err);
    if (!dir) return Fail(util::PathErrorText("open", at->root, err));

    std::string existing = at->rest;  // "." for the root itself
    std::string missing;              // the names after it, each with its "/"
    for (;;) {
        util::Beneath fd = util::OpenBeneath(dir->Fd(), existing, O_PATH);
        if (fd) {
            const std::optional<std::string> real = pathOfFd(fd->get());
            if (!real) return Fail("storage path cannot be resolved");
            Result<std::string> below = placeBelow(*dir, *real);
            if (!below) return below;
            if (missing.empty()) return below;
            return *below == "/" ? missing : *below + missing;
        }
        if (fd.error().kind == util::BeneathRefusal::Outside) return Fail(kLeadsOutsideRoot);
        const int why = fd.error().err;
        // A name not there yet (or under a file): its parent is followed.
        if ((why != ENOENT && why != ENOTDIR) || existing == ".") {
            return Fail(util::PathErrorText("open", at->apath, why));
        }
        const std::size_t slash = existing.rfind('/');
        missing.insert(0, "/" + existing.substr(slash == std::string::npos ? 0 : slash + 1));
        existing = slash == std::string::npos ? "." : existing.substr(0, slash);
    }
}

}  // namespace pellix::native
