/*
 * Creates folders and files with owner-only modes, taking ones that already exist as success, and
 * strips group and other permissions from existing files.
 */
#include "util/owner_only.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "util/unique_fd.hpp"

namespace pellix::util {

namespace {

// Reads errno, so it must run before any other call that could change it.
std::unexpected<Error> failed(const char* what, const std::string& path) {
    return Fail(std::string(what) + " " + path + ": " + std::strerror(errno));
}

}  // namespace

Result<void> CreateOwnerOnlyDirectories(const std::string& dir) {
    if (dir.empty()) return {};
    std::filesystem::path partial;
    for (const auto& part : std::filesystem::path(dir)) {
        partial /= part;
        // A trailing slash yields an empty last part, and the root needs no mkdir.
        if (part.empty() || part == "/") continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return failed("mkdir", partial.string());
    }
    return {};
}

Result<void> CreateOwnerOnlyFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    // O_EXCL turns an existing file into EEXIST, which leaves its contents and mode alone.
    if (!fd && errno != EEXIST) return failed("create", path);
    return {};
}

Result<bool> RestrictToOwner(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return failed("stat", path);
    }
    if ((st.st_mode & 077) == 0) return false;
    // Mode 0644 has 044 under the 077 test and becomes 0600; setuid, setgid and sticky bits go
    // too.
    if (::chmod(path.c_str(), st.st_mode & 0700) != 0) return failed("chmod", path);
    return true;
}

}  // namespace pellix::util
