#pragma once
// The lock check of every WebDAV method that changes something.

#include <expected>
#include <functional>
#include <optional>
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
    // The entity tag of what a handler path holds now, for the tag
    // conditions of "If"; nothing for a folder or a missing path. Null:
    // no tag condition holds.
    std::function<std::optional<std::string>(std::string_view path)> entityTagOf = nullptr;
};

// Checks that the request may change src and dst (handler paths; either may
// be empty) and holds what it took until the release runs, which the caller
// keeps for the whole request:
// - without an "If" header, temporary locks on src and dst, so two changing
//   requests on one path exclude each other (423 for the later one); for
//   DELETE, MOVE and COPY they reach below the paths, so these refuse to
//   remove or replace a folder in which someone holds a lock;
// - with one, the header is evaluated as RFC 4918 10.4 says: it holds when
//   any of its lists holds, and a list holds when each of its conditions
//   does, on the list's resource (its tag's path, or for an untagged list
//   the request's source or its destination). A state token holds when it
//   names a live lock covering that resource (so "<DAV:no-lock>" never
//   does), an entity tag when it is the resource's current one, and "Not"
//   turns either round. A header that does not hold gives 412. Then every
//   lock the request meets must have its token among those of the lists
//   that held (423 otherwise); those locks are held until the release runs
//   (412 when another request holds one), and a path that meets none gets a
//   temporary lock as without "If". A tag counts only when it is a path or
//   a URL on the request's own host (a list with another host's does not
//   hold); 400 for a header that does not parse, 404 for a tag outside the
//   prefix.
std::expected<LockRelease, Outcome> confirmLocks(const LockEnv& env, const http::Request& req,
                                                 std::string_view src, std::string_view dst);

// A temporary lock on root: no expiry, no owner, zero depth unless asked
// otherwise. 423 when it overlaps a lock.
std::expected<std::string, Outcome> lock(LockSystem& locks, LockTime now, std::string_view root, bool zeroDepth = true);

}  // namespace pellix::webdav
