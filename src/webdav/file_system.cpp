#include "webdav/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>
#include <utility>

#include "util/beneath.hpp"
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

std::unexpected<std::error_code> errorOf(int err) { return std::unexpected(std::error_code(err, std::generic_category())); }

// rel opened beneath the root's descriptor; a path that leads out of the
// root maps to nothing, as a name that leaves it does.
FsResult<util::UniqueFd> openBeneath(int rootFd, const std::string& rel, int flags) {
    util::Beneath fd = util::OpenBeneath(rootFd, rel, flags);
    if (fd) return std::move(*fd);
    if (fd.error().kind == util::BeneathRefusal::Outside) return failWith(std::errc::no_such_file_or_directory);
    return errorOf(fd.error().err);
}

// A fresh hidden staging name (no folder).
std::string stagingName() {
    const std::string path = NewStagingPath("");
    return path.substr(path.rfind('/') + 1);
}

// Removes name in the folder dirFd and, for a folder, everything in it.
// Links are removed, never followed.
int removeTree(int dirFd, const char* name) {
    if (::unlinkat(dirFd, name, 0) == 0) return 0;
    if (errno != EISDIR && errno != EPERM) return errno;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const struct dirent* e = ::readdir(d)) {
        const std::string_view n(e->d_name);
        if (n != "." && n != "..") names.emplace_back(n);
    }
    int err = errno;
    for (const std::string& n : names) {
        if (err != 0) break;
        err = removeTree(fd, n.c_str());
        if (err == ENOENT) err = 0;  // gone meanwhile
    }
    ::closedir(d);
    if (err != 0) return err;
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

File::File(File&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      name_(std::move(o.name_)),
      tempDir_(std::move(o.tempDir_)),
      tempName_(std::exchange(o.tempName_, {})) {}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        (void)Close();
        fd_ = std::exchange(o.fd_, -1);
        name_ = std::move(o.name_);
        tempDir_ = std::move(o.tempDir_);
        tempName_ = std::exchange(o.tempName_, {});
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
    if (tempDir_) {
        ::unlinkat(tempDir_.get(), tempName_.c_str(), 0);
        tempDir_.reset();
        tempName_.clear();
    }
    if (fd_ < 0) return {};
    int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0 && errno != EINTR) return lastError();
    return {};
}

// Where a name lives: the folder holding it, opened beneath the root, and
// its last element ("" for the root itself, whose folder is the root).
struct Dir::Place {
    util::UniqueFd root;
    util::UniqueFd folder;
    std::string base;
    std::string rel;   // the whole name relative to the root
    std::string path;  // its local path, as resolve gives it
};

FsResult<std::string> Dir::below(std::string_view name) const {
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
    return clean.substr(1);
}

FsResult<std::string> Dir::resolve(std::string_view name) const {
    auto rel = below(name);
    if (!rel) return std::unexpected(rel.error());
    return rel->empty() ? root_ : root_ + "/" + *rel;
}

FsResult<util::UniqueFd> Dir::openRoot() const {
    util::UniqueFd fd(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return lastError();
    return fd;
}

FsResult<Dir::Place> Dir::place(std::string_view name) const {
    auto rel = below(name);
    if (!rel) return std::unexpected(rel.error());
    auto root = openRoot();
    if (!root) return std::unexpected(root.error());
    Place p;
    p.rel = std::move(*rel);
    p.path = p.rel.empty() ? root_ : root_ + "/" + p.rel;
    const std::size_t slash = p.rel.rfind('/');
    p.base = slash == std::string::npos ? p.rel : p.rel.substr(slash + 1);
    auto folder = openBeneath(root->get(), slash == std::string::npos ? std::string() : p.rel.substr(0, slash),
                              O_PATH | O_DIRECTORY);
    if (!folder) return std::unexpected(folder.error());
    p.root = std::move(*root);
    p.folder = std::move(*folder);
    return p;
}

FsResult<void> Dir::Mkdir(std::string_view name, mode_t perm) {
    auto p = place(name);
    if (!p) return std::unexpected(p.error());
    if (p->base.empty()) return failWith(std::errc::file_exists);
    if (::mkdirat(p->folder.get(), p->base.c_str(), perm) != 0) return lastError();
    return {};
}

FsResult<File> Dir::OpenFile(std::string_view name, OpenMode mode, mode_t perm) {
    auto p = place(name);
    if (!p) return std::unexpected(p.error());
    if (mode != OpenMode::CreateTruncate) {
        auto fd = openBeneath(p->root.get(), p->rel, mode == OpenMode::ReadOnly ? O_RDONLY : O_RDWR);
        if (!fd) return std::unexpected(fd.error());
        return File(fd->release(), p->path);
    }
    if (p->base.empty()) return failWith(std::errc::is_a_directory);
    // Made in its folder, or truncated there; a link in its place is opened
    // beneath the root as any other name.
    int fd = ::openat(p->folder.get(), p->base.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, perm);
    if (fd < 0 && errno == ELOOP) {
        auto linked = openBeneath(p->root.get(), p->rel, O_RDWR | O_TRUNC);
        if (!linked) return std::unexpected(linked.error());
        fd = linked->release();
    }
    if (fd < 0) return lastError();
    return File(fd, p->path);
}

FsResult<void> Dir::RemoveAll(std::string_view name) {
    if (slashClean(name) == "/") return failWith(std::errc::invalid_argument);
    auto p = place(name);
    if (!p) return IsNotExist(p.error()) ? FsResult<void>{} : std::unexpected(p.error());
    const int err = removeTree(p->folder.get(), p->base.c_str());
    if (err != 0 && err != ENOENT) return errorOf(err);
    return {};
}

FsResult<void> Dir::Rename(std::string_view oldName, std::string_view newName) {
    if (slashClean(oldName) == "/" || slashClean(newName) == "/") return failWith(std::errc::invalid_argument);
    auto from = place(oldName);
    if (!from) return std::unexpected(from.error());
    auto to = place(newName);
    if (!to) return std::unexpected(to.error());
    if (::renameat(from->folder.get(), from->base.c_str(), to->folder.get(), to->base.c_str()) != 0) return lastError();
    return {};
}

FsResult<FileStat> Dir::Stat(std::string_view name) {
    auto rel = below(name);
    if (!rel) return std::unexpected(rel.error());
    auto root = openRoot();
    if (!root) return std::unexpected(root.error());
    auto fd = openBeneath(root->get(), *rel, O_PATH);
    if (!fd) return std::unexpected(fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return lastError();
    return statOf(st, rel->empty() ? root_ : *rel);
}

FsResult<File> Dir::CreateTemp(std::string_view name, mode_t perm) {
    auto p = place(name);
    if (!p) return std::unexpected(p.error());
    if (p->base.empty()) return failWith(std::errc::is_a_directory);
    // A file without a name while it fills: no listing can show it, and a
    // failed upload leaves nothing behind.
    int fd = ::openat(p->folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, perm);
    if (fd >= 0) return File(fd, p->path);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return lastError();
    // File systems without unnamed files get a hidden name, removed again
    // unless the file is published.
    std::string temp = stagingName();
    fd = ::openat(p->folder.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm);
    if (fd < 0) return lastError();
    return File(fd, p->path, std::move(p->folder), std::move(temp));
}

FsResult<void> Dir::Publish(File& temp, std::string_view name) {
    auto p = place(name);
    if (!p) return std::unexpected(p.error());
    if (p->base.empty()) return failWith(std::errc::is_a_directory);
    const int folder = p->folder.get();
    const char* base = p->base.c_str();
    if (temp.tempDir_) {
        if (::renameat(temp.tempDir_.get(), temp.tempName_.c_str(), folder, base) != 0) return lastError();
        temp.tempDir_.reset();
        temp.tempName_.clear();
        return {};
    }
    const std::string self = "/proc/self/fd/" + std::to_string(temp.Fd());
    // A new file gets its name in one step; an existing one is replaced by
    // a rename, which needs a name to rename from for that instant. A look
    // first (which locks nothing) spares a replacing upload the link attempt
    // that would lock the folder only to fail.
    struct stat st {};
    const bool exists = ::fstatat(folder, base, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists) {
        if (::linkat(AT_FDCWD, self.c_str(), folder, base, AT_SYMLINK_FOLLOW) == 0) return {};
        if (errno != EEXIST) return lastError();
    }
    const std::string staged = stagingName();
    if (::linkat(AT_FDCWD, self.c_str(), folder, staged.c_str(), AT_SYMLINK_FOLLOW) != 0) return lastError();
    if (::renameat(folder, staged.c_str(), folder, base) != 0) {
        auto err = lastError();
        ::unlinkat(folder, staged.c_str(), 0);
        return err;
    }
    return {};
}

}  // namespace pellix::webdav
