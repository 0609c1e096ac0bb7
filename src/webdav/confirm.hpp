#pragma once
// The lock check of every WebDAV method that changes something.

#include <expected>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "webdav/lock_system.hpp"
#include "webdav/outcome.hpp"

namespace pellix::webdav {

inline constexpr std::string_view kErrInvalidIfHeader = "webdav: invalid If header";

// What the lock methods need of the WebDAV handler: its lock system, the
// prefix of routed request paths ("/dav") and that of the URLs clients
// write in If headers (the server's base path, then "/dav"). All outlive
// the request.
struct LockEnv {
    LockSystem& locks;
    std::string_view prefix;
    std::string_view urlPrefix;
    // Who asks, for LOCK and UNLOCK: a lock remembers who took it, and only
    // that account or an administrator may unlock or refresh it.
    std::string_view user = {};
    bool admin = true;
    // How long a LOCK's lock lives when it asks for no Timeout, and the
    // most it may live whatever it asks ("Infinite" included). Negative:
    // no expiry, and no bound.
    LockDuration defaultLife = kNoExpiry;
    LockDuration longestLife = kNoExpiry;
};

// Checks that the request may change src and dst (handler paths; either may
// be empty) and holds what it took until the release runs, which the caller
// keeps for the whole request:
// - without an "If" header, temporary locks on src and dst, so two changing
//   requests on one path exclude each other (423 for the later one); for
//   DELETE, MOVE and COPY they reach below the paths, so these refuse to
//   remove or replace a folder in which someone holds a lock;
// - with one, the first list whose tokens name locks covering both paths;
//   a list with a resource tag counts only when the tag is a URL on the
//   request's own host, and its path stands for src only when src is empty.
//   400 for a header that does not parse, 404 for a tag outside the prefix,
//   412 when no list confirms.
std::expected<LockRelease, Outcome> confirmLocks(const LockEnv& env, const http::Request& req,
                                                 std::string_view src, std::string_view dst);

// A temporary lock on root: no expiry, no owner, zero depth unless asked
// otherwise. 423 when it overlaps a lock.
std::expected<std::string, Outcome> lock(LockSystem& locks, LockTime now, std::string_view root, bool zeroDepth = true);

}  // namespace pellix::webdav
