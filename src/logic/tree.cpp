#include "logic/tree.hpp"

#include <algorithm>

#include "log/log.hpp"
#include "logic/folders.hpp"
#include "logic/storages.hpp"
#include "memcache/memcache.hpp"
#include "model/db.hpp"
#include "util/path.hpp"

namespace pellix::logic {

namespace {

constexpr std::string_view kListPrefix = "list:";
constexpr std::string_view kLinkPrefix = "link:";

// "list:" or "link:", the storage's generation and the path ("list:7:/c/a"):
// entries of a storage replaced or reconfigured are never found again and
// expire unseen.
std::string cacheKey(std::string_view prefix, const storage::Storage& s, std::string_view path) {
    std::string key;
    key.reserve(prefix.size() + 21 + path.size());
    key.append(prefix).append(std::to_string(s.Generation())).append(":").append(path);
    return key;
}

// A storage's own listing of one of its folders: cached where the engine
// allows it.
Result<Listing> storageListing(const std::string& path, storage::Storage& s) {
    if (s.AllowCache()) return cacheListFile(path, s);
    msg::FileInfo dir;
    dir.Path = path;
    Result<std::vector<msg::FileInfo>> listed = s.List(dir);
    if (!listed) return Fail(listed.error());
    return std::make_shared<const std::vector<msg::FileInfo>>(std::move(*listed));
}

// The mount points by mount path, then the entries of a storage mounted at
// "/" itself: its files are served at the root, so they are listed there
// too. A mount point hides the storage's entry of the same name, as it
// does when serving. A root storage that cannot be listed leaves the mount
// points listed, so one broken storage does not hide the others.
Listing rootListing() {
    auto entries = std::make_shared<std::vector<msg::FileInfo>>();
    std::shared_ptr<storage::Storage> rootStorage;
    for (const MountedStorage& m : mountedStorages()) {
        if (m.mountPath == "/") {
            rootStorage = m.instance;
            continue;
        }
        msg::FileInfo f;
        f.Path = m.mountPath;
        f.Name = m.mountPath.substr(1);
        f.Modified = m.instance->GetData()->UpdatedAt;
        f.IsFolder = true;
        entries->push_back(std::move(f));
    }
    if (!rootStorage) return entries;
    Result<Listing> own = storageListing("/", *rootStorage);
    if (!own) {
        log::Sugar().warn("the storage at / cannot be listed: {}", own.error().text);
        return entries;
    }
    const std::size_t mountPoints = entries->size();
    entries->reserve(mountPoints + (*own)->size());
    for (const msg::FileInfo& f : **own) {
        const auto begin = entries->begin();
        const auto end = begin + static_cast<std::ptrdiff_t>(mountPoints);
        const bool hidden = std::any_of(begin, end, [&](const msg::FileInfo& m) { return m.Name == f.GetName(); });
        if (!hidden) entries->push_back(f);
    }
    return entries;
}

// The file id of path as its parent's cached listing knows it, so engines that
// address folders by id need not resolve the path again.
std::string cachedFileId(const std::string& path, const storage::Storage& s) {
    const std::string parent = util::GetParentDir(path);
    if (parent == "/") return {};
    auto siblings = memcache::Shared().Get<std::vector<msg::FileInfo>>(cacheKey(kListPrefix, s, parent));
    if (!siblings) return {};
    for (const msg::FileInfo& f : *siblings) {
        if (f.GetPath() == path) return f.GetFileId();
    }
    return {};
}

// When this process started: the time of a root that nothing else dates.
const util::Time kStarted = util::NowUTC();

bool isLater(const util::Time& a, const util::Time& b) {
    return a.unixSeconds != b.unixSeconds ? a.unixSeconds > b.unixSeconds : a.nanos > b.nanos;
}

// The root folder, modified when its listing last changed as far as the
// tree knows: the latest change of a mounted storage's record or of the
// folder of a storage mounted at "/" (clients such as Finder tell a changed
// folder by its time, and year 1 reads as broken).
msg::FileInfo rootEntry() {
    msg::FileInfo root;
    root.Name = "/";
    root.IsFolder = true;
    for (const MountedStorage& m : mountedStorages()) {
        util::Time changed = m.instance->GetData()->UpdatedAt;
        if (storage::Getter* getter = m.mountPath == "/" ? m.instance->AsGetter() : nullptr) {
            if (Result<msg::FileInfo> own = getter->Get("/"); own && isLater(own->ModTime(), changed)) {
                changed = own->ModTime();
            }
        }
        if (isLater(changed, root.Modified)) root.Modified = changed;
    }
    if (root.Modified.IsZero()) root.Modified = kStarted;
    return root;
}

// A mount point as the folder its parent lists: named by its mount path,
// dated by the storage where it can tell (a local folder's own time) and by
// its record's last change otherwise.
Result<msg::FileInfo> mountPointEntry(const std::string& path, storage::Storage& s) {
    msg::FileInfo f;
    if (storage::Getter* getter = s.AsGetter()) {
        Result<msg::FileInfo> own = getter->Get(path);
        if (!own) return own;
        f = std::move(*own);
    }
    f.Path = path;
    f.Name = util::SplitPath(path).base;
    f.IsFolder = true;
    if (f.ModTime().IsZero()) f.Modified = s.GetData()->UpdatedAt;
    if (f.ModTime().IsZero()) f.Modified = kStarted;
    return f;
}

}  // namespace

std::shared_ptr<storage::Storage> ResolveStorage(std::string_view path) { return mountOwning(path); }

Result<Listing> cacheListFile(const std::string& path, storage::Storage& s) {
    const std::string key = cacheKey(kListPrefix, s, path);
    if (auto cached = memcache::Shared().Get<std::vector<msg::FileInfo>>(key)) {
        log::Sugar().debug("[CACHE] list path: {}", path);
        return cached;
    }
    msg::FileInfo dir;
    dir.Path = path;
    dir.FileId = cachedFileId(path, s);
    Result<std::vector<msg::FileInfo>> listed = s.List(dir);
    if (!listed) return Fail(listed.error());
    auto listing = std::make_shared<const std::vector<msg::FileInfo>>(std::move(*listed));
    memcache::Shared().Set(key, listing);
    return listing;
}

Result<msg::FileInfo> findCacheFile(const std::string& path, storage::Storage& s) {
    const util::SplitResult split = util::SplitPath(path);
    // A mount point is no entry of its storage: its parent lies outside it.
    if (path == s.GetData()->MountPath) return Fail("dir err");
    Result<Listing> siblings = cacheListFile(split.dir, s);
    if (!siblings) return Fail(siblings.error());
    for (const msg::FileInfo& f : **siblings) {
        if (f.GetName() == split.base) return f;
    }
    return Fail("no such file: " + path);
}

Result<msg::LinkInfo> cacheFileLink(const msg::Finfo& file, storage::Storage& s) {
    const std::string key = cacheKey(kLinkPrefix, s, file.GetPath());
    if (auto cached = memcache::Shared().Get<msg::LinkInfo>(key)) {
        log::Sugar().debug("[CACHE] link path: {}", file.GetPath());
        return *cached;
    }
    Result<msg::LinkInfo> link = s.Link(file);
    if (!link) return link;
    memcache::Shared().Set(key, std::make_shared<const msg::LinkInfo>(*link), link->Expire);
    return link;
}

Result<Listing> ListFile(std::string_view rawPath) {
    const std::string path = util::StandardPath(rawPath);
    if (path == "/") return rootListing();
    std::shared_ptr<storage::Storage> s = ResolveStorage(path);
    if (!s) return std::make_shared<const std::vector<msg::FileInfo>>();
    return storageListing(path, *s);
}

Result<msg::ListFileResp> ViewListFile(std::string_view path) {
    Result<Listing> listing = ListFile(path);
    if (!listing) return Fail(listing.error());
    Result<model::FolderSetting> setting = FolderSettingOf(path);
    if (!setting) return Fail(setting.error());

    // The listing itself, not a copy: the view's JSON form shows only what
    // the web client may see of each entry.
    msg::ListFileResp resp;
    resp.List = std::move(*listing);
    if (setting->ID != 0) {
        resp.Topmd = setting->Topmd;
        resp.Readme = setting->Readme;
    }
    return resp;
}

Result<std::optional<std::vector<msg::FileInfo>>> Subdir(std::string_view path) {
    Result<Listing> listing = ListFile(path);
    if (!listing) return Fail(listing.error());
    std::optional<std::vector<msg::FileInfo>> dirs;
    for (const msg::FileInfo& e : **listing) {
        if (e.IsDir()) {
            if (!dirs) dirs.emplace();
            dirs->push_back(e);
        }
    }
    return dirs;
}

Result<msg::FileInfo> GetFile(std::string_view rawPath) {
    const std::string path = util::StandardPath(rawPath);
    if (path == "/") return rootEntry();
    std::shared_ptr<storage::Storage> s = ResolveStorage(path);
    if (!s) return Fail("dir not exist");
    if (path == s->GetData()->MountPath) return mountPointEntry(path, *s);
    if (storage::Getter* getter = s->AsGetter()) return getter->Get(path);
    if (!s->AllowCache()) return Fail("dir err");

    Result<msg::FileInfo> entry = findCacheFile(path, *s);
    if (!entry || entry->IsDir()) return entry;
    Result<msg::LinkInfo> link = cacheFileLink(*entry, *s);
    if (!link) return Fail(link.error());
    msg::FileInfo f;
    f.FileId = entry->GetFileId();
    f.Path = entry->GetPath();
    f.Name = entry->GetName();
    f.Size = entry->GetSize();
    f.Modified = entry->ModTime();
    f.IsFolder = entry->IsDir();
    f.RawUrl = std::move(link->Url);
    return f;
}

}  // namespace pellix::logic
