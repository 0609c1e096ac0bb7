#pragma once
// The quota properties of RFC 4331 for paths of local-disk storages: the
// figures of the file system that holds the storage's root.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellix::webdav {

struct QuotaFigures {
    std::uint64_t availableBytes = 0;  // what an unprivileged writer may still add
    std::uint64_t usedBytes = 0;       // what the file system holds already
};

// The figures for a handler path, or nothing when its storage is not a
// local folder (or its root cannot be examined). The file system of the
// storage's root answers for every path below it: the root is what the
// administrator chose, while a path may lead anywhere through links. Each
// thread remembers the last root's figures for a second, so a listing asks
// the kernel once. Safe to call from any thread.
std::optional<QuotaFigures> QuotaOf(std::string_view path);

}  // namespace pellix::webdav
