// Where a path of the storage really leads: the place below the root that
// its symbolic links point to. Folder settings are kept by virtual path, so
// a link to a guarded folder must be judged by the folder it reaches, not
// by its own name.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "engines/native/native.hpp"
#include "util/unique_fd.hpp"

namespace pellix::native {

namespace {

constexpr const char* kLeadsOutsideRoot = "path outside of the storage root";

// How long a thread trusts the real path of a root it resolved, as long as
// the engine trusts its held root descriptor.
constexpr std::chrono::seconds kRealRootRecheck{1};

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

// The root resolved (its own links too, so a root that is itself a link
// compares as what it names). Kept per thread: a PROPFIND asks for every
// entry of a folder.
std::optional<std::string> realRoot(const std::string& root) {
    struct Known {
        std::string root;
        std::string real;
        std::chrono::steady_clock::time_point at;
    };
    thread_local Known known;
    const auto now = std::chrono::steady_clock::now();
    if (!known.real.empty() && known.root == root && now - known.at < kRealRootRecheck) return known.real;
    std::error_code ec;
    std::string real = std::filesystem::canonical(root, ec).string();
    if (ec) return std::nullopt;
    known = Known{root, real, now};
    return real;
}

// real (resolved) as a rooted path below root (resolved); "/" for the root.
Result<std::string> belowRoot(const std::string& real, const std::string& root) {
    if (real == root) return std::string("/");
    const std::string_view below = root.ends_with('/') ? std::string_view(real).substr(root.size() - 1)
                                                       : std::string_view(real).substr(root.size());
    if (!real.starts_with(root) || !below.starts_with('/')) return Fail(kLeadsOutsideRoot);
    // weakly_canonical keeps a trailing "/" after names it did not find.
    std::string out(below);
    while (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

}  // namespace

// The kernel walks the whole path in one call and tells where it ended;
// what it cannot open (names that do not exist yet) is resolved name by
// name.
Result<std::string> Native::FollowLinks(const std::string& path) {
    Result<std::string> apath = getApath(path);
    if (!apath) return Fail(apath.error());
    const std::optional<std::string> root = realRoot(GetRootPath());
    if (!root) return Fail("storage root cannot be resolved");
    std::optional<std::string> real;
    if (util::UniqueFd fd(::open(apath->c_str(), O_PATH | O_CLOEXEC)); fd) real = pathOfFd(fd.get());
    if (!real) {
        std::error_code ec;
        real = std::filesystem::weakly_canonical(*apath, ec).string();
        if (ec) return Fail(ec.message());
    }
    return belowRoot(*real, *root);
}

}  // namespace pellix::native
