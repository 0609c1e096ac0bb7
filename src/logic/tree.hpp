#pragma once
// The virtual tree: resolving virtual paths to mounted storages, listing
// folders, answering single entries, and caching listings and links of the
// engines that allow it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msg/fileinfo.hpp"
#include "storage/storage.hpp"
#include "util/result.hpp"

namespace pellix::logic {

// A folder's entries; shared with the cache, so never changed.
using Listing = std::shared_ptr<const std::vector<msg::FileInfo>>;

// The storage serving a standardized path: the one with the longest mount
// path that equals the path or is followed in it by "/". Null when none.
std::shared_ptr<storage::Storage> ResolveStorage(std::string_view path);

// The entries of a folder. "/" lists the mount points by mount path, then
// the entries of a storage mounted at "/" that no mount point hides; a path
// inside no mount is an empty folder.
Result<Listing> ListFile(std::string_view path);
// ListFile for the web client (the listing itself, shared; its JSON form
// shows only what the client may see), with the folder's header and readme
// texts of the folder's setting.
Result<msg::ListFileResp> ViewListFile(std::string_view path);
// The folders among ListFile's entries, in order; none gives nullopt (JSON null).
Result<std::optional<std::vector<msg::FileInfo>>> Subdir(std::string_view path);
// One entry, with its raw address when the storage is cached. The root and
// each mount point are folders with a real modification time (see
// rootEntry and mountPointEntry in tree.cpp).
Result<msg::FileInfo> GetFile(std::string_view path);

// The cache operations take standardized paths.
Result<Listing> cacheListFile(const std::string& path, storage::Storage& s);
Result<msg::FileInfo> findCacheFile(const std::string& path, storage::Storage& s);
Result<msg::LinkInfo> cacheFileLink(const msg::Finfo& file, storage::Storage& s);

}  // namespace pellix::logic
