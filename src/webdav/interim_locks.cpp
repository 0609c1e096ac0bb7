/*
 * Lets every request through the lock check with an empty HeldLocks and answers LOCK and UNLOCK
 * with 501, so no client obtains a lock through these methods.
 */
#include "webdav/interim_locks.hpp"

#include "webdav/handler.hpp"

namespace pellix::webdav {

class LockSystem {
public:
    virtual ~LockSystem() = default;
};

std::shared_ptr<LockSystem> NewMemLS() { return std::make_shared<LockSystem>(); }

std::expected<HeldLocks, Outcome> Handler::confirmLocks(const http::Request&, std::string_view, std::string_view) const {
    return HeldLocks{};
}

Outcome Handler::handleLock(http::Context&, const Access&) const { return {501, "webdav: locks not built yet"}; }
Outcome Handler::handleUnlock(http::Context&) const { return {501, "webdav: locks not built yet"}; }

}  // namespace pellix::webdav
