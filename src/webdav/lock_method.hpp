#pragma once
// The LOCK and UNLOCK methods, and the LOCK body in both directions.

#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"
#include "webdav/confirm.hpp"
#include "webdav/lock_system.hpp"
#include "webdav/outcome.hpp"

namespace pellix::webdav {

inline constexpr std::string_view kErrInvalidLockInfo = "webdav: invalid lock info";
inline constexpr std::string_view kErrInvalidLockToken = "webdav: invalid lock token";
inline constexpr std::string_view kErrUnsupportedLockInfo = "webdav: unsupported lock info";

// The mirror directory as LOCK sees it: a new lock on a path where nothing
// is makes an empty file there.
class LockTarget {
public:
    virtual ~LockTarget() = default;
    // Whether anything is at the handler path.
    virtual bool Exists(std::string_view path) = 0;
    // Makes an empty file at the handler path: status 0 when it was made,
    // else how the request ends (403 for an account that may not create
    // files, 500 for a failure).
    virtual Outcome CreateEmptyFile(std::string_view path) = 0;
};

// A LOCK request body: root element "lockinfo" in any namespace.
struct lockInfo {
    bool Exclusive = false;  // lockscope>exclusive
    bool Shared = false;     // lockscope>shared
    bool Write = false;      // locktype>write
    std::string Owner;       // the owner element's inner XML, as sent
};

// Nothing for a body of no bytes at all (a refresh). 400 for a body that is
// cut short or not well-formed (or over 1 MiB), 501 for anything but an
// exclusive write lock.
std::expected<std::optional<lockInfo>, Outcome> readLockInfo(http::BodyReader& body);

// The lock discovery answer of LOCK.
std::string writeLockInfo(std::string_view token, const LockDetails& details);

// LOCK: a new lock on the request's path (an empty body asks to refresh the
// lock that the "If" header names), for env's user and with a life within
// env's bound. Writes the whole answer itself when it succeeds. 403 for a
// refresh of another account's lock, unless env.admin.
Outcome handleLock(const LockEnv& env, LockTarget& target, const http::Request& req, http::ResponseWriter& w);

// UNLOCK of the token in the "Lock-Token" header, whatever the path; 403
// for another account's lock, unless env.admin.
Outcome handleUnlock(const LockEnv& env, const http::Request& req);

}  // namespace pellix::webdav
