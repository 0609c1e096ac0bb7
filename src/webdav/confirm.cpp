/*
 * Decides whether a changing request may go ahead, and hands back a release that keeps its locks.
 * Without an If header it goes straight to temporary locks. With one, each list is tested against
 * the lock system and the entity tags, and the tokens of those that hold go on to Claim, which
 * settles the locks themselves. Failures come back as an Outcome ready to be sent.
 */
#include "webdav/confirm.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "http/headers.hpp"
#include "webdav/handler_path.hpp"
#include "webdav/lock_headers.hpp"
#include "webdav/url.hpp"

namespace pellix::webdav {

namespace {

// Unlocks a temporary lock when released.
LockRelease unlocker(LockSystem& locks, std::string token) {
    // The lock system is captured by reference, so it must outlive the release. The clock is read
    // when the release runs, and a failed unlock is ignored.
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
    // An empty path takes no lock; COPY passes an empty src because it leaves its source
    // unchanged.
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

namespace {

// Whether a lock's scope takes in path (both clean).
bool covers(const LockDetails& lock, std::string_view path) {
    if (lock.Root == path) return true;
    if (lock.ZeroDepth) return false;
    // The character after the root must be "/", so a lock on "/a" covers "/a/b" but not "/ab". The
    // root "/" already ends in that slash and needs its own case.
    return lock.Root == "/" ||
           (path.size() > lock.Root.size() && path.starts_with(lock.Root) && path[lock.Root.size()] == '/');
}

// One condition of a list on the list's resource.
bool holds(const LockEnv& env, LockTime now, const Condition& c, const std::string& resource) {
    bool matched = false;
    if (!c.ETag.empty()) {
        const auto current = env.entityTagOf ? env.entityTagOf(resource) : std::nullopt;
        matched = current && *current == c.ETag;
    } else {
        auto lock = env.locks.Find(now, c.Token);
        matched = lock && covers(*lock, resource);
    }
    // Under "Not" a failed match holds: a token that names no live lock gives false != true, which
    // is true.
    return matched != c.Not;
}

}  // namespace

std::expected<LockRelease, Outcome> confirmLocks(const LockEnv& env, const http::Request& req,
                                                 std::string_view src, std::string_view dst) {
    const std::string_view header = req.Header("If");
    if (header.empty()) return temporaryLocks(env.locks, req.method, src, dst);

    const auto lists = parseIfHeader(header);
    if (!lists) return std::unexpected(outcome(400, kErrInvalidIfHeader));

    const std::string_view host = req.Header("Host");
    // One instant serves every Find and the Claim, so expiry is judged alike in both.
    const LockTime now = LockClock::now();
    bool anyHeld = false;
    std::vector<std::string> submitted;  // the tokens of the lists that hold
    for (const ifList& l : *lists) {
        std::vector<std::string> resources;
        if (l.resourceTag.empty()) {
            for (std::string_view own : {src, dst}) {
                if (!own.empty()) resources.push_back(slashClean(own));
            }
        } else {
            const auto url = parseURL(l.resourceTag);
            // A resource of another server: nothing here can make it hold.
            if (!url || (!url->host.empty() && !http::IEquals(url->host, host))) continue;
            auto tagged = stripPrefix(env.urlPrefix, url->path);
            // Unlike a tag for another host, which only drops its list, this ends the whole
            // request, even when an earlier list held.
            if (!tagged) return std::unexpected(outcome(404, "webdav: prefix mismatch"));
            resources.push_back(slashClean(*tagged));
        }
        // All conditions must hold on the same resource: one met only by src and another met only
        // by dst do not add up. With no resources the list does not hold.
        const bool listHolds = std::ranges::any_of(resources, [&](const std::string& resource) {
            return std::ranges::all_of(l.conditions, [&](const Condition& c) { return holds(env, now, c, resource); });
        });
        if (!listHolds) continue;
        anyHeld = true;
        for (const Condition& c : l.conditions) {
            // A negated token helped its list by not matching, so it is not offered as proof of a
            // lock.
            if (!c.Not && !c.Token.empty()) submitted.push_back(c.Token);
        }
    }
    if (!anyHeld) return std::unexpected(outcome(412, kErrConfirmationFailed));

    auto release = env.locks.Claim(now, src, dst, changesWholeTrees(req.method), submitted);
    if (release) return std::move(*release);
    if (IsError(release.error(), kErrLocked)) return std::unexpected(Outcome{423, std::move(release.error().text)});
    if (IsError(release.error(), kErrConfirmationFailed)) {
        return std::unexpected(Outcome{412, std::move(release.error().text)});
    }
    return std::unexpected(Outcome{500, std::move(release.error().text)});
}

}  // namespace pellix::webdav
