#pragma once
// Examining every entry of a directory at once: one system call for a
// batch of names rather than one per name.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pellix::native {

// What a listing needs of one entry. err is 0 or the errno of a failed
// look-up, and then the rest is unset.
struct EntryStat {
    int err = 0;
    bool isDir = false;
    bool isLink = false;
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int32_t mtimeNanos = 0;
};

// Examines each name of the directory dirFd without following a final
// link, as fstatat(..., AT_SYMLINK_NOFOLLOW) would: out[i] describes
// names[i]. A couple of hundred names or more go to the kernel in batches
// through an io_uring that the calling thread keeps for its life, at about
// two thirds of the cost of a system call per name; fewer names, or where
// io_uring is missing or refused, get one fstatat each.
// The names must stay valid for the call. Safe from any thread: each thread
// has a ring of its own.
void StatEach(int dirFd, std::span<const char* const> names, std::span<EntryStat> out);

// StatEach, one fstatat per name (what the batched form must equal).
void StatEachOneByOne(int dirFd, std::span<const char* const> names, std::span<EntryStat> out);

}  // namespace pellix::native
