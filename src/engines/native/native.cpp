#include "engines/native/native.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "util/path.hpp"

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

// Symbolic links may point anywhere; only what really lies under the root is
// served. A root that cannot be resolved has nothing to escape from: every
// access fails on its own.
bool insideRoot(const std::string& apath, const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec) return true;
    const fs::path real = fs::weakly_canonical(apath, ec);
    if (ec) return false;
    const std::string r = realRoot.string();
    const std::string p = real.string();
    if (p == r) return true;
    const std::string prefix = r.ends_with('/') ? r : r + "/";
    return p.starts_with(prefix);
}

util::Time modTime(const struct stat& st) { return util::LocalTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

}  // namespace

std::span<const storage::Field<Extra>> Extra::Fields() { return kFields; }

Native::Native() : Base(storage::Config{.Name = "native", .Direct = true, .NoCache = true}) {}

std::string Native::GetRootPath() const { return CurrentExtra()->RootPath; }

Result<std::string> Native::getApath(std::string_view path) const {
    const std::string root = slashes(GetRootPath());
    if (root.empty()) return Fail("native root_path is not set");
    // The system's calls would stop at a NUL and look up a shorter name.
    if (path.find('\0') != std::string_view::npos) return Fail("invalid path");
    const std::string rest = restBelowMount(path, GetData()->MountPath);
    if (rest == "/") return util::CleanPath(root);
    return util::CleanPath(root + rest);
}

Result<void> Native::Mount() {
    Result<bool> isDir = util::IsDirExist(GetRootPath());
    if (!isDir) return Fail("native mount err: " + isDir.error().text);
    if (!*isDir) return Fail("native mount err: <nil>");
    return {};
}

Result<msg::FileInfo> Native::Get(const std::string& path) {
    Result<std::string> apath = getApath(path);
    if (!apath || !insideRoot(*apath, slashes(GetRootPath()))) return Fail("dir err");
    struct stat st {};
    if (::stat(apath->c_str(), &st) != 0) return Fail("dir err");
    msg::FileInfo f;
    f.Name = util::SplitPath(*apath).base;
    f.IsFolder = S_ISDIR(st.st_mode);
    f.Modified = modTime(st);
    f.Size = static_cast<std::int64_t>(st.st_size);
    return f;
}

Result<std::vector<msg::FileInfo>> Native::List(const msg::Finfo& dir) {
    Result<std::string> apath = getApath(dir.GetPath());
    if (!apath) return Fail(apath.error());
    if (!insideRoot(*apath, slashes(GetRootPath()))) return Fail(kOutsideRoot);

    DirHandle d(::opendir(apath->c_str()));
    if (!d) return Fail(util::PathErrorText("open", *apath, errno));
    const int fd = ::dirfd(d.get());

    struct Entry {
        std::string name;
        std::int64_t size = 0;
        util::Time modified;
        bool dir = false;
    };
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d.get());
        if (!e) {
            if (errno != 0) return Fail(util::PathErrorText("readdirent", *apath, errno));
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Links are reported as themselves, never followed.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed while we listed
            return Fail(util::PathErrorText("lstat", *apath + "/" + std::string(name), errno));
        }
        entries.push_back(Entry{std::string(name), static_cast<std::int64_t>(st.st_size), modTime(st),
                                S_ISDIR(st.st_mode)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    std::string base = util::StandardPath(dir.GetPath());
    if (base != "/") base += '/';
    std::vector<msg::FileInfo> out(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        msg::FileInfo& f = out[i];
        f.Path = base + e.name;
        f.Name = std::move(e.name);
        f.Size = e.size;
        f.Modified = e.modified;
        f.IsFolder = e.dir;
    }
    return out;
}

Result<msg::LinkInfo> Native::Link(const msg::Finfo& file) {
    Result<std::string> apath = getApath(file.GetPath());
    if (!apath) return Fail(apath.error());
    if (!insideRoot(*apath, slashes(GetRootPath()))) return Fail(kOutsideRoot);
    return msg::LinkInfo{.Url = std::move(*apath), .Expire = {}};
}

std::shared_ptr<storage::Storage> New() { return std::make_shared<Native>(); }

}  // namespace pellix::native
