#include "engines/native/native.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <utility>

#include "engines/native/held_root.hpp"
#include "engines/native/name_order.hpp"
#include "engines/native/stat_batch.hpp"
#include "util/beneath.hpp"
#include "util/path.hpp"
#include "util/unique_fd.hpp"

namespace pellix::native {

namespace {

constexpr std::array<storage::Field<Extra>, 1> kFields{{
    {{.key = "root_path", .required = true, .tip = true}, &Extra::RootPath},
}};

constexpr const char* kOutsideRoot = "path outside of the storage root";

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string slashes(std::string_view p) {
    std::string s(p);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The part of path below the mount path, as a rooted path free of "..".
std::string restBelowMount(std::string_view path, std::string_view mountPath) {
    std::string_view rest = path;
    if (mountPath == "/") {
        rest = path;
    } else if (!mountPath.empty() && path.starts_with(mountPath) &&
               (path.size() == mountPath.size() || path[mountPath.size()] == '/' ||
                path[mountPath.size()] == '\\')) {
        rest = path.substr(mountPath.size());
    }
    return util::CleanPath("/" + slashes(rest));
}

// Whether lexical cleaning leaves what root resolves to alone: no "." or ".."
// segment, whose meaning depends on the links before it.
bool hasNoDotSegments(std::string_view root) {
    std::size_t i = 0;
    while (i <= root.size()) {
        const std::size_t j = std::min(root.find('/', i), root.size());
        const std::string_view seg = root.substr(i, j - i);
        if (seg == "." || seg == "..") return false;
        i = j + 1;
    }
    return true;
}

// Whether an open directory was removed (no name links to it any more).
bool isRemovedDir(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// How long a root directory found at its path is trusted to stay there.
constexpr std::chrono::nanoseconds kRootRecheck = std::chrono::seconds(1);

util::Time modTime(const struct stat& st) { return util::LocalTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

// Roots are opened by their path as the administrator wrote it: what it
// names is the storage.
std::shared_ptr<const RootDir> openRootDir(const std::string& root, int& err) {
    util::UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0) {
        err = errno;
        return nullptr;
    }
    return std::make_shared<const RootDir>(root, std::move(fd), opened);
}

}  // namespace

std::span<const storage::Field<Extra>> Extra::Fields() { return kFields; }

Native::Native() : Base(storage::Config{.Name = "native", .Direct = true, .NoCache = true}) {}

Native::~Native() = default;

std::string Native::GetRootPath() const { return CurrentExtra()->RootPath; }

Result<std::string> Native::getApath(std::string_view path) const {
    Result<Located> at = locate(path);
    if (!at) return Fail(at.error());
    return std::move(at->apath);
}

Result<Native::Located> Native::locate(std::string_view path) const {
    Located at;
    at.root = slashes(CurrentExtra()->RootPath);
    if (at.root.empty()) return Fail("native root_path is not set");
    // The system's calls would stop at a NUL and look up a shorter name.
    if (path.find('\0') != std::string_view::npos) return Fail("invalid path");
    const std::string rest = restBelowMount(path, GetData()->MountPath);
    if (rest == "/") {
        at.apath = util::CleanPath(at.root);
        at.rest = ".";
    } else {
        at.apath = util::CleanPath(at.root + rest);
        at.rest = rest.substr(1);
    }
    return at;
}

// A stat of the root path tells whether the descriptor still belongs to it;
// a root replaced on disk, or a changed root_path, is opened anew. The stat
// is repeated at most every kRootRecheck, as it would cost each download
// one more system call. Requests racing to reopen each open their own; the
// last one is kept.
std::shared_ptr<const RootDir> Native::rootDir(const std::string& root, int& err) const {
    const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    {
        std::lock_guard lock(rootMu_);
        if (rootDir_ && rootDir_->Path() == root && at - rootDir_->Confirmed() < kRootRecheck.count()) {
            return rootDir_;
        }
    }
    // Only a root free of "." and ".." is held: cleaning such a root could
    // name another directory than opening it does. (A held root is never
    // one, so the quick look above needs no such test.) Any other is opened
    // for the one request.
    if (!hasNoDotSegments(root)) return openRootDir(root, err);
    struct stat now {};
    if (::stat(root.c_str(), &now) != 0) {
        err = errno;
        return nullptr;
    }
    if (!S_ISDIR(now.st_mode)) {
        err = ENOTDIR;
        return nullptr;
    }
    {
        std::lock_guard lock(rootMu_);
        if (rootDir_ && rootDir_->Names(root, now)) {
            rootDir_->Confirm(at);
            return rootDir_;
        }
    }
    std::shared_ptr<const RootDir> dir = openRootDir(root, err);
    if (!dir) return nullptr;
    dir->Confirm(at);
    std::lock_guard lock(rootMu_);
    rootDir_ = dir;
    return dir;
}

void Native::forgetRootDir() const {
    std::lock_guard lock(rootMu_);
    rootDir_.reset();
}

util::Beneath Native::openBeneath(const Located& at, int flags) const {
    // No part below the root: a link's local path that is not under it.
    if (at.rest.empty()) return std::unexpected(util::BeneathError{.kind = util::BeneathRefusal::Outside});
    int err = 0;
    std::shared_ptr<const RootDir> dir = rootDir(at.root, err);
    if (!dir) return std::unexpected(util::BeneathError{.kind = util::BeneathRefusal::System, .err = err});
    return util::OpenBeneath(dir->Fd(), at.rest, flags);
}

Result<util::UniqueFd> Native::openForReading(const Located& at) const {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;  // never blocks on a named pipe
    util::Beneath fd = openBeneath(at, kFlags);
    if (fd) return std::move(*fd);
    if (fd.error().kind == util::BeneathRefusal::Outside) return Fail("open " + at.apath + ": " + kOutsideRoot);
    return Fail(util::PathErrorText("open", at.apath, fd.error().err));
}

bool Native::statLinkTarget(const Located& dir, std::string_view name, struct stat& st) const {
    Located link;
    link.root = dir.root;
    link.apath = dir.apath + "/" + std::string(name);
    link.rest = dir.rest == "." ? std::string(name) : dir.rest + "/" + std::string(name);
    util::Beneath fd = openBeneath(link, O_PATH);
    return fd && ::fstat(fd->get(), &st) == 0;
}

Result<void> Native::Mount() {
    Result<bool> isDir = util::IsDirExist(GetRootPath());
    if (!isDir) return Fail("native mount err: " + isDir.error().text);
    if (!*isDir) return Fail("native mount err: <nil>");
    return {};
}

Result<msg::FileInfo> Native::Get(const std::string& path) {
    Result<Located> at = locate(path);
    if (!at) return Fail("dir err");
    struct stat st {};
    util::Beneath fd = openBeneath(*at, O_PATH);
    if (!fd || ::fstat(fd->get(), &st) != 0) return Fail("dir err");
    msg::FileInfo f;
    f.Name = util::SplitPath(at->apath).base;
    f.IsFolder = S_ISDIR(st.st_mode);
    f.Modified = modTime(st);
    f.Size = static_cast<std::int64_t>(st.st_size);
    return f;
}

// Get and OpenLink in one: one open beneath the root, and the entry read
// from the descriptor served.
Result<storage::Opener::Opened> Native::Open(const std::string& path) {
    Result<Located> at = locate(path);
    if (!at) return Fail(at.error());
    Result<util::UniqueFd> fd = openForReading(*at);
    if (!fd) return Fail(fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return Fail(util::PathErrorText("stat", path, errno));
    Opened o;
    o.fd = std::move(*fd);
    o.isDir = S_ISDIR(st.st_mode);
    o.isRegular = S_ISREG(st.st_mode);
    o.size = static_cast<std::int64_t>(st.st_size);
    o.modified = util::Time{.unixSeconds = st.st_mtim.tv_sec, .nanos = static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    const std::size_t slash = at->apath.rfind('/');
    o.name = slash == std::string::npos ? at->apath : at->apath.substr(slash + 1);
    return o;
}

Result<std::vector<msg::FileInfo>> Native::List(const msg::Finfo& dir) {
    Result<Located> at = locate(dir.GetPath());
    if (!at) return Fail(at.error());
    // Error texts reach clients: they name the virtual path, never the local one.
    const std::string& vpath = dir.GetPath();

    // Flags as opendir uses them.
    constexpr int kDirFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY;
    util::Beneath opened = openBeneath(*at, kDirFlags);
    if (opened && isRemovedDir(opened->get())) {
        // The held root was removed within its recheck time: the walk found
        // the dead directory, which would list as empty. Look up the root
        // afresh, as it is now (gone, or made again).
        opened->reset();
        forgetRootDir();
        opened = openBeneath(*at, kDirFlags);
    }
    if (!opened) {
        if (opened.error().kind == util::BeneathRefusal::Outside) return Fail(kOutsideRoot);
        return Fail(util::PathErrorText("open", vpath, opened.error().err));
    }
    DirHandle d(::fdopendir(opened->get()));
    if (!d) return Fail(util::PathErrorText("open", vpath, errno));
    opened->release();  // the directory stream owns it now
    const int fd = ::dirfd(d.get());

    // The names first, then what each is, in batches rather than one
    // system call per name.
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d.get());
        if (!e) {
            if (errno != 0) return Fail(util::PathErrorText("readdirent", vpath, errno));
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || util::IsUploadStagingName(name)) continue;
        names.emplace_back(name);
    }
    std::vector<const char*> cnames(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) cnames[i] = names[i].c_str();
    std::vector<EntryStat> stats(names.size());
    StatEach(fd, cnames, stats);

    std::vector<std::uint32_t> kept;
    kept.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EntryStat& st = stats[i];
        if (st.err == ENOENT) continue;  // removed while we listed
        if (st.err != 0) return Fail(util::PathErrorText("lstat", vpath + "/" + names[i], st.err));
        // A link is listed as what it leads to, as downloads serve it; one
        // that leads outside the root (or nowhere) is left out, since opening
        // it would fail.
        if (st.isLink) {
            struct stat target;
            if (!statLinkTarget(*at, names[i], target)) continue;
            st.isDir = S_ISDIR(target.st_mode);
            st.size = static_cast<std::int64_t>(target.st_size);
            st.mtimeSeconds = target.st_mtim.tv_sec;
            st.mtimeNanos = static_cast<std::int32_t>(target.st_mtim.tv_nsec);
        }
        kept.push_back(static_cast<std::uint32_t>(i));
    }
    SortByName(names, kept);

    std::string base = util::StandardPath(dir.GetPath());
    if (base != "/") base += '/';
    const util::LocalZone zone;
    std::vector<msg::FileInfo> out(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::uint32_t i = kept[k];
        const EntryStat& st = stats[i];
        msg::FileInfo& f = out[k];
        f.Path.reserve(base.size() + names[i].size());
        f.Path.append(base).append(names[i]);
        f.Name = std::move(names[i]);
        f.Size = st.size;
        f.Modified = zone.At(st.mtimeSeconds, st.mtimeNanos);
        f.IsFolder = st.isDir;
    }
    return out;
}

// Whether the link's file exists, and whether it lies inside the root, is
// found out when it is opened (OpenLink): checking here as well would cost
// as much again, and the file could change between check and open.
Result<msg::LinkInfo> Native::Link(const msg::Finfo& file) {
    Result<Located> at = locate(file.GetPath());
    if (!at) return Fail(at.error());
    return msg::LinkInfo{.Url = std::move(at->apath), .Expire = {}};
}

Result<util::UniqueFd> Native::OpenLink(const msg::LinkInfo& link) {
    Located at;
    at.apath = link.Url;
    at.root = slashes(CurrentExtra()->RootPath);
    const std::string cleanRoot = util::CleanPath(at.root);
    if (at.apath == cleanRoot) {
        at.rest = ".";
    } else if (const std::string prefix = cleanRoot.ends_with('/') ? cleanRoot : cleanRoot + "/";
               at.apath.starts_with(prefix)) {
        at.rest = at.apath.substr(prefix.size());
    }
    return openForReading(at);
}

std::shared_ptr<storage::Storage> New() { return std::make_shared<Native>(); }

}  // namespace pellix::native
