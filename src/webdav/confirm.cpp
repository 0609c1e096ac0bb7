#include "webdav/confirm.hpp"

#include <utility>

#include "http/headers.hpp"
#include "webdav/handler_path.hpp"
#include "webdav/lock_headers.hpp"
#include "webdav/url.hpp"

namespace pellix::webdav {

namespace {

// Unlocks a temporary lock when released.
LockRelease unlocker(LockSystem& locks, std::string token) {
    return LockRelease([&locks, token = std::move(token)] { (void)locks.Unlock(LockClock::now(), token); });
}

// DELETE, MOVE and COPY remove or replace everything below their paths, so
// their temporary locks reach down and meet the locks held inside a folder.
bool changesWholeTrees(std::string_view method) { return method == "DELETE" || method == "MOVE" || method == "COPY"; }

std::expected<LockRelease, Outcome> temporaryLocks(LockSystem& locks, std::string_view method, std::string_view src,
                                                   std::string_view dst) {
    const LockTime now = LockClock::now();
    const bool zeroDepth = !changesWholeTrees(method);
    LockRelease srcRelease, dstRelease;
    if (!src.empty()) {
        auto token = lock(locks, now, src, zeroDepth);
        if (!token) return std::unexpected(std::move(token.error()));
        srcRelease = unlocker(locks, std::move(*token));
    }
    if (!dst.empty()) {
        auto token = lock(locks, now, dst, zeroDepth);
        if (!token) return std::unexpected(std::move(token.error()));  // src's lock goes with srcRelease
        dstRelease = unlocker(locks, std::move(*token));
    }
    return LockRelease([src = std::move(srcRelease), dst = std::move(dstRelease)]() mutable {
        dst.Run();
        src.Run();
    });
}

}  // namespace

std::expected<std::string, Outcome> lock(LockSystem& locks, LockTime now, std::string_view root, bool zeroDepth) {
    auto token =
        locks.Create(now, LockDetails{.Root = std::string(root), .Duration = kNoExpiry, .OwnerXML = {},
                                      .ZeroDepth = zeroDepth, .Creator = {}});
    if (token) return std::move(*token);
    const int status = IsError(token.error(), kErrLocked) ? 423 : 500;
    return std::unexpected(Outcome{status, std::move(token.error().text)});
}

std::expected<LockRelease, Outcome> confirmLocks(const LockEnv& env, const http::Request& req,
                                                 std::string_view src, std::string_view dst) {
    const std::string_view header = req.Header("If");
    if (header.empty()) return temporaryLocks(env.locks, req.method, src, dst);

    const auto lists = parseIfHeader(header);
    if (!lists) return std::unexpected(outcome(400, kErrInvalidIfHeader));

    const std::string_view host = req.Header("Host");
    const LockTime now = LockClock::now();
    for (const ifList& l : *lists) {
        std::string path(src);
        if (!l.resourceTag.empty()) {
            const auto url = parseURL(l.resourceTag);
            if (!url || !http::IEquals(url->host, host)) continue;
            auto tagged = stripPrefix(env.urlPrefix, url->path);
            if (!tagged) return std::unexpected(outcome(404, "webdav: prefix mismatch"));
            // A tag never stands in for the path the request changes: a
            // list naming some other resource's lock must not let a request
            // past the lock on its own path. So the tag's path is confirmed
            // only when the request has no source (COPY).
            if (src.empty()) path = std::move(*tagged);
        }
        auto release = env.locks.Confirm(now, path, dst, l.conditions);
        if (release) return std::move(*release);
        if (!IsError(release.error(), kErrConfirmationFailed)) {
            return std::unexpected(Outcome{500, std::move(release.error().text)});
        }
    }
    return std::unexpected(outcome(412, kErrLocked));
}

}  // namespace pellix::webdav
