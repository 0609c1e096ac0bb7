#pragma once
// Where a WebDAV write is allowed: only where what it writes is what the
// virtual tree shows at the same path. Writes go to the mirror directory,
// so that is where a local-disk storage whose root is the mirror directory,
// or a folder of it, is mounted at the matching path ("mnt" at "/",
// "mnt/w" at "/w"). Anywhere else (another storage, a path no storage
// owns, a link that leads out of the storage) a write would vanish.

#include <optional>
#include <string>
#include <string_view>

namespace pellix::webdav {

// Why a write at a handler path would not show in the tree, as the text a
// refused client reads (virtual paths only); nothing when it would.
// replaces: the write removes or replaces the path itself (DELETE, the
// source and destination of MOVE, the destination of COPY), which a mount
// point never allows: it is the administrator's. mirrorDir is the mirror
// directory's path on disk. Reads the mount table; safe to call from any
// thread.
std::optional<std::string> WhyWriteIsHidden(std::string_view mirrorDir, std::string_view path, bool replaces);

}  // namespace pellix::webdav
