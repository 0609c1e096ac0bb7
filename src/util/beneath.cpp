#include "util/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pellix::util {

namespace {

std::unexpected<BeneathError> systemError(int err) { return std::unexpected(BeneathError{BeneathRefusal::System, err}); }
std::unexpected<BeneathError> outside() { return std::unexpected(BeneathError{BeneathRefusal::Outside, 0}); }

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Pushes the components of path onto pending so that the first one is
// taken next (pending is used as a stack, its back the next component).
void pushComponents(std::string_view path, std::vector<std::string>& pending) {
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > begin) pending.emplace_back(path.substr(begin, end - begin));
        if (slash == std::string_view::npos) break;
        end = slash;
    }
}

// What a link says, read from its own descriptor: the name cannot be made
// to point elsewhere between the look and the read.
std::expected<std::string, int> readLink(int linkFd) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(linkFd, "", target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return std::unexpected(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    // An empty link names nothing, as the kernel finds.
    if (target.empty()) return std::unexpected(ENOENT);
    return target;
}

// The errors for which the kernel's look-up gives up on a path the walk may
// still find inside the root: it left the root on the way (EXDEV), met a
// link it will not take (ELOOP), raced a rename (EAGAIN), or openat2 is
// missing or forbidden here.
bool walkDecides(int err) {
    return err == EXDEV || err == ELOOP || err == EAGAIN || err == ENOSYS || err == EPERM || err == EINVAL ||
           err == E2BIG;
}

}  // namespace

Beneath OpenBeneath(int rootFd, const std::string& rest, int flags) {
    // The path as it is (no copy on the common path); "" means the root.
    const char* path = rest.empty() ? "." : rest.c_str();
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, rootFd, path, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (!walkDecides(errno)) return systemError(errno);
    return WalkBeneath(rootFd, rest, flags);
}

// The walk holds one folder at a time, cur, and how many levels below the
// root it lies (depth; -1 once outside it). ".." is taken on cur's own
// descriptor, so it leads to the folder's real parent, as after a link to
// a folder the kernel's look-up does; an absolute link starts again at "/",
// and entering the root's own folder from outside puts the walk back
// inside. A failure outside the root reads as "outside": whether something
// exists there is none of the client's business.
Beneath WalkBeneath(int rootFd, const std::string& rest, int flags) {
    constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    struct stat rootSt {};
    if (::fstat(rootFd, &rootSt) != 0) return systemError(errno);
    UniqueFd cur(::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!cur) return systemError(errno);
    int depth = 0;
    auto fail = [&depth](int err) -> std::unexpected<BeneathError> {
        return depth < 0 ? outside() : systemError(err);
    };

    std::vector<std::string> pending;
    pushComponents(rest, pending);
    int hops = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            UniqueFd up(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!up) return fail(errno);
            cur = std::move(up);
            depth = depth > 0 ? depth - 1 : -1;
            continue;
        }
        UniqueFd node(::openat(cur.get(), name.c_str(), kLookFlags));
        if (!node) return fail(errno);
        struct stat st {};
        if (::fstat(node.get(), &st) != 0) return fail(errno);

        if (S_ISLNK(st.st_mode)) {
            if (++hops > kMaxLinkHops) return fail(ELOOP);
            std::expected<std::string, int> target = readLink(node.get());
            if (!target) return fail(target.error());
            pushComponents(*target, pending);
            if (target->front() == '/') {
                UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                struct stat topSt {};
                if (!top || ::fstat(top.get(), &topSt) != 0) return fail(errno);
                cur = std::move(top);
                depth = sameObject(topSt, rootSt) ? 0 : -1;
            }
            continue;
        }
        if (!pending.empty()) {
            // A folder on the way (a name that is not one fails as the
            // kernel's look-up would).
            if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
            cur = std::move(node);
            depth = depth >= 0 ? depth + 1 : (sameObject(st, rootSt) ? 0 : -1);
            continue;
        }

        // The object itself: judged before it is opened for real.
        if (depth < 0 && !sameObject(st, rootSt)) return outside();
        if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(st.st_mode)) return systemError(ENOTDIR);
        if ((flags & O_PATH) != 0) return node;
        // Reopened by its name in the folder held, never following a link:
        // a name swapped since the look fails here or opens another object,
        // and is looked at again (each time counted like a link, so a name
        // swapped without end cannot hold the walk).
        UniqueFd opened(::openat(cur.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        if (opened) {
            struct stat now {};
            if (::fstat(opened.get(), &now) != 0) return systemError(errno);
            if (sameObject(now, st)) return opened;
        } else if (errno != ELOOP && errno != ENOTDIR) {
            return systemError(errno);
        }
        if (++hops > kMaxLinkHops) return systemError(ELOOP);
        pending.push_back(name);
    }

    // No name left: the object is the folder reached (the root itself, or a
    // path or link ending in "." or "..").
    if (depth < 0) return outside();
    if ((flags & O_PATH) != 0) return cur;
    UniqueFd opened(::openat(cur.get(), ".", flags | O_CLOEXEC));
    if (!opened) return systemError(errno);
    return opened;
}

}  // namespace pellix::util
