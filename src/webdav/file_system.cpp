#include "webdav/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "util/path.hpp"
#include "webdav/upload_staging.hpp"

namespace pellix::webdav {

namespace {

std::unexpected<std::error_code> lastError() { return std::unexpected(std::error_code(errno, std::generic_category())); }
std::unexpected<std::error_code> failWith(std::errc e) { return std::unexpected(std::make_error_code(e)); }

FileStat statOf(const struct stat& st, std::string_view path) {
    FileStat s;
    std::size_t slash = path.rfind('/');
    s.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    s.size = st.st_size;
    s.mode = st.st_mode & 0777;
    s.modTime = util::Time{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), 0};
    s.isDir = S_ISDIR(st.st_mode);
    return s;
}

std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

File::File(File&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), name_(std::move(o.name_)), tempPath_(std::exchange(o.tempPath_, {})) {}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        (void)Close();
        fd_ = std::exchange(o.fd_, -1);
        name_ = std::move(o.name_);
        tempPath_ = std::exchange(o.tempPath_, {});
    }
    return *this;
}

File::~File() { (void)Close(); }

FsResult<std::size_t> File::Read(char* buf, std::size_t n) {
    for (;;) {
        ssize_t got = ::read(fd_, buf, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return lastError();
    }
}

FsResult<void> File::Write(std::string_view data) {
    while (!data.empty()) {
        ssize_t put = ::write(fd_, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

FsResult<std::vector<std::string>> File::Readdir() {
    int dup = ::dup(fd_);
    if (dup < 0) return lastError();
    DIR* d = ::fdopendir(dup);
    if (d == nullptr) {
        ::close(dup);
        return lastError();
    }
    ::rewinddir(d);
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n != "." && n != "..") names.emplace_back(n);
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) return std::unexpected(std::error_code(err, std::generic_category()));
    return names;
}

FsResult<FileStat> File::Stat() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return lastError();
    return statOf(st, name_);
}

FsResult<void> File::Close() {
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    if (fd_ < 0) return {};
    int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0 && errno != EINTR) return lastError();
    return {};
}

FsResult<std::string> Dir::resolve(std::string_view name) const {
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return failWith(std::errc::no_such_file_or_directory);
    }
    std::string clean = slashClean(name);
    // The server's own hidden upload names are no client's to read or write:
    // a sweep removes them once their process has gone.
    for (std::size_t at = clean.find('/'); at != std::string::npos; at = clean.find('/', at + 1)) {
        if (util::IsUploadStagingName(std::string_view(clean).substr(at + 1))) {
            return failWith(std::errc::no_such_file_or_directory);
        }
    }
    return clean == "/" ? root_ : root_ + clean;
}

FsResult<void> Dir::Mkdir(std::string_view name, mode_t perm) {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    if (::mkdir(path->c_str(), perm) != 0) return lastError();
    return {};
}

FsResult<File> Dir::OpenFile(std::string_view name, OpenMode mode, mode_t perm) {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::ReadOnly: flags |= O_RDONLY; break;
        case OpenMode::ReadWrite: flags |= O_RDWR; break;
        case OpenMode::CreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd = ::open(path->c_str(), flags, perm);
    if (fd < 0) return lastError();
    return File(fd, *path);
}

FsResult<void> Dir::RemoveAll(std::string_view name) {
    if (slashClean(name) == "/") return failWith(std::errc::invalid_argument);
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    // Symbolic links are removed, never followed.
    std::filesystem::remove_all(*path, ec);
    if (ec && !IsNotExist(ec)) return std::unexpected(ec);
    return {};
}

FsResult<void> Dir::Rename(std::string_view oldName, std::string_view newName) {
    if (slashClean(oldName) == "/" || slashClean(newName) == "/") return failWith(std::errc::invalid_argument);
    auto from = resolve(oldName);
    if (!from) return std::unexpected(from.error());
    auto to = resolve(newName);
    if (!to) return std::unexpected(to.error());
    if (::rename(from->c_str(), to->c_str()) != 0) return lastError();
    return {};
}

FsResult<FileStat> Dir::Stat(std::string_view name) {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return lastError();
    return statOf(st, *path);
}

FsResult<File> Dir::CreateTemp(std::string_view name, mode_t perm) {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    const std::string folder = parentOf(*path);
    // A file without a name while it fills: no listing can show it, and a
    // failed upload leaves nothing behind.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, perm);
    if (fd >= 0) return File(fd, *path);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return lastError();
    // File systems without unnamed files get a hidden name, removed again
    // unless the file is published.
    std::string temp = NewStagingPath(folder);
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, perm);
    if (fd < 0) return lastError();
    return File(fd, *path, temp);
}

FsResult<void> Dir::Publish(File& temp, std::string_view name) {
    auto path = resolve(name);
    if (!path) return std::unexpected(path.error());
    if (!temp.tempPath_.empty()) {
        if (::rename(temp.tempPath_.c_str(), path->c_str()) != 0) return lastError();
        temp.tempPath_.clear();
        return {};
    }
    const std::string self = "/proc/self/fd/" + std::to_string(temp.Fd());
    // A new file gets its name in one step; an existing one is replaced by
    // a rename, which needs a name to rename from for that instant. A look
    // first (which locks nothing) spares a replacing upload the link attempt
    // that would lock the folder only to fail.
    struct stat st {};
    const bool exists = ::fstatat(AT_FDCWD, path->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path->c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
        if (errno != EEXIST) return lastError();
    }
    const std::string staged = NewStagingPath(parentOf(*path));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, staged.c_str(), AT_SYMLINK_FOLLOW) != 0) return lastError();
    if (::rename(staged.c_str(), path->c_str()) != 0) {
        auto err = lastError();
        ::unlink(staged.c_str());
        return err;
    }
    return {};
}

}  // namespace pellix::webdav
