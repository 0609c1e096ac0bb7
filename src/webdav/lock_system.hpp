#pragma once
// The lock manager behind WebDAV's LOCK, UNLOCK and "If" conditions:
// exclusive write locks on handler paths, kept in memory only.

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace pellix::webdav {

// Lock times come from a clock that never jumps, so a changed wall clock
// neither expires locks early nor keeps them alive.
using LockClock = std::chrono::steady_clock;
using LockTime = LockClock::time_point;
using LockDuration = std::chrono::seconds;
inline constexpr LockDuration kNoExpiry{-1};  // any negative duration means this

struct LockDetails {
    std::string Root;              // a handler path
    LockDuration Duration{kNoExpiry};
    std::string OwnerXML;          // raw inner XML of the client's owner element
    bool ZeroDepth = false;        // the lock covers Root only, not what lies below
    std::string Creator;           // the account that took it; empty for a request's own temporary lock
};

// One term of an "If" header: a state token (Token) or an entity tag (ETag,
// as written between the brackets), negated by Not.
struct Condition {
    bool Not = false;
    std::string Token;
    std::string ETag;
};

// The errors of the lock system. Callers tell them apart by text, which
// never changes.
inline constexpr std::string_view kErrLocked = "webdav: locked";
inline constexpr std::string_view kErrNoSuchLock = "webdav: no such lock";
inline constexpr std::string_view kErrConfirmationFailed = "webdav: confirmation failed";

inline bool IsError(const Error& e, std::string_view text) { return e.text == text; }

// Runs its callback exactly once: when Run is called or, failing that, when
// it is destroyed, so a request's locks are let go on every path out.
// Move-only; not safe to share between threads.
class LockRelease {
public:
    LockRelease() = default;
    explicit LockRelease(std::move_only_function<void()> release) : release_(std::move(release)) {}
    LockRelease(LockRelease&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
    LockRelease& operator=(LockRelease&& other) noexcept {
        if (this != &other) {
            Run();
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;
    ~LockRelease() { Run(); }

    void Run() {
        if (auto f = std::exchange(release_, nullptr)) f();
    }

private:
    std::move_only_function<void()> release_;
};

// Every operation takes the current time from its caller. Implementations
// are safe to share between threads.
class LockSystem {
public:
    virtual ~LockSystem() = default;

    // What a change of name0 and name1 (either may be empty) must hold: the
    // locks it meets (one covering a name and, for a change of wholeTree,
    // those below it) must each be named among tokens, and are held until
    // the release runs: held locks cannot lapse, be refreshed, unlocked or
    // claimed by anyone else. A name that meets none gets a temporary lock
    // (of zero depth unless wholeTree), removed by the release. kErrLocked
    // when a lock met is not named, kErrConfirmationFailed when one named is
    // held by another request.
    virtual Result<LockRelease> Claim(LockTime now, std::string_view name0, std::string_view name1, bool wholeTree,
                                      std::span<const std::string> tokens) = 0;
    // A new lock; kErrLocked when it would overlap one that exists.
    virtual Result<std::string> Create(LockTime now, LockDetails details) = 0;
    // A new duration for a lock; kErrNoSuchLock for an unknown token,
    // kErrLocked for a held lock.
    virtual Result<LockDetails> Refresh(LockTime now, std::string_view token, LockDuration duration) = 0;
    // Removes a lock; kErrNoSuchLock for an unknown token, kErrLocked for a
    // held lock.
    virtual Result<void> Unlock(LockTime now, std::string_view token) = 0;
    // The details of a live lock; kErrNoSuchLock for an unknown token.
    virtual Result<LockDetails> Find(LockTime now, std::string_view token) = 0;
};

// The in-memory lock system. Tokens are "urn:uuid:" URIs of random
// (version 4) UUIDs from the kernel's generator, so no client can guess
// another's token.
std::shared_ptr<LockSystem> NewMemLS();

}  // namespace pellix::webdav
