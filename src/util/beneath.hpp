#pragma once
// Opening a path below a directory held open, so that nothing outside it is
// ever reached: symbolic links are followed one component at a time from
// descriptors, and the object found is opened from its folder's descriptor,
// never by a path that could be swapped between a check and the open.

#include <expected>
#include <string>

#include "util/unique_fd.hpp"

namespace pellix::util {

// Why a path could not be opened beneath its root.
enum class BeneathRefusal {
    Outside,  // it leads out of the root (or fails somewhere outside it)
    System,   // the system refused it inside the root: err says why
};

struct BeneathError {
    BeneathRefusal kind = BeneathRefusal::System;
    int err = 0;  // the errno of a System refusal; 0 for Outside
};

using Beneath = std::expected<UniqueFd, BeneathError>;

// Symbolic links followed in one look-up, as the kernel's own limit.
inline constexpr int kMaxLinkHops = 40;

// Opens rest ("/"-separated, relative to the directory rootFd; "." or ""
// for that directory itself; no NUL byte) with the open(2) flags given. Links are
// followed wherever they point, absolute ones and ".." included, and the
// result is served only when the object they end at lies inside the root
// (the root itself counts): as realpath(3) would judge it, but with every
// step taken on a descriptor. The kernel's openat2(RESOLVE_BENEATH) answers
// the common case in one system call; only a path it refuses for leaving
// the root on the way (an absolute link, a ".." above the root) or that it
// cannot take (no openat2) is walked component by component. A final
// component that is a folder is opened as one (add O_DIRECTORY to require
// it). More than kMaxLinkHops links give ELOOP. Safe from any thread.
Beneath OpenBeneath(int rootFd, const std::string& rest, int flags);

// The component walk alone, without the kernel's one-call look-up first:
// what OpenBeneath falls back to, and what it must agree with.
Beneath WalkBeneath(int rootFd, const std::string& rest, int flags);

}  // namespace pellix::util
