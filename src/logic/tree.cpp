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
    if (split.dir == "/" || path == s.GetData()->MountPath) return Fail("dir err");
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
    if (path == "/") {
        msg::FileInfo root;
        root.Name = "/";
        root.IsFolder = true;
        return root;
    }
    std::shared_ptr<storage::Storage> s = ResolveStorage(path);
    if (!s) return Fail("dir not exist");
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
