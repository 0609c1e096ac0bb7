// Where a path of the storage really leads: the place below the root that
// its symbolic links point to. Folder settings are kept by virtual path, so
// a link to a guarded folder must be judged by the folder it reaches, not
// by its own name.

#include <filesystem>
#include <string>
#include <system_error>

#include "engines/native/native.hpp"

namespace pellix::native {

namespace {

constexpr const char* kLeadsOutsideRoot = "path outside of the storage root";

}  // namespace

// Resolves the whole path the way the kernel will when it is opened: the
// root's own links too, so a root that is itself a link compares as what it
// names. Costs a look-up per name on the way; callers ask only where a link
// could matter.
Result<std::string> Native::FollowLinks(const std::string& path) {
    namespace fs = std::filesystem;
    Result<std::string> apath = getApath(path);
    if (!apath) return Fail(apath.error());
    std::error_code ec;
    const std::string root = fs::canonical(GetRootPath(), ec).string();
    if (ec) return Fail("storage root: " + ec.message());
    const std::string real = fs::weakly_canonical(*apath, ec).string();
    if (ec) return Fail(ec.message());
    if (real == root) return std::string("/");
    const std::string_view below = root.ends_with('/') ? std::string_view(real).substr(root.size() - 1)
                                                       : std::string_view(real).substr(root.size());
    if (!real.starts_with(root) || !below.starts_with('/')) return Fail(kLeadsOutsideRoot);
    // weakly_canonical keeps a trailing "/" after names it did not find.
    std::string out(below);
    while (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

}  // namespace pellix::native
