#include "api/webdav.hpp"

#include <algorithm>
#include <memory>

#include "api/download.hpp"
#include "conf/conf.hpp"
#include "conf/webdav_settings.hpp"
#include "http/basic_auth.hpp"
#include "http/client_address.hpp"
#include "log/log.hpp"
#include "logic/download.hpp"
#include "logic/folders.hpp"
#include "logic/users.hpp"
#include "util/escape.hpp"
#include "webdav/handler.hpp"
#include "webdav/lock_system.hpp"
#include "webdav/mirror_place.hpp"
#include "webdav/upload_staging.hpp"

namespace pellix::api {

namespace {

// Built once at start-up, read-only while serving.
std::unique_ptr<webdav::Handler> davHandler;

constexpr int kPermWebdavRead = 5;

constexpr std::string_view kChallenge = "Basic realm=\"Restricted\"";

void refuse(http::Context& c, int status, std::string_view body) {
    // Every 401 asks again, so a client can offer other credentials.
    if (status == 401) c.writer.Header().Set("WWW-Authenticate", kChallenge);
    c.writer.Header().Set("X-Content-Type-Options", "nosniff");
    c.String(status, "text/plain; charset=utf-8", body);
    c.Abort();
}

void webdavAuth(logic::SignInThrottle& throttle, http::Context& c);

}  // namespace

void AddRouterWebdav(http::RouterGroup& root, logic::GuessThrottles& throttles) {
    davHandler = std::make_unique<webdav::Handler>();
    davHandler->Prefix = "/dav";
    davHandler->FileSystem = std::make_shared<webdav::Dir>("mnt");
    // What uploads of a killed process left behind, while the server serves.
    webdav::StartLeftoverSweep("mnt");
    davHandler->LockSystem = webdav::NewMemLS();
    // A client's mistakes show in the request log's status; the server's own
    // failures (a full disk, a missing mirror directory) need their cause.
    davHandler->Logger = [](const http::Request& req, int status, const std::string& error) {
        if (status >= 500) {
            log::Sugar().error("webdav: {} {}: {} {}", req.method, util::EscapeForDisplay(req.path), status,
                               util::EscapeForDisplay(error));
        }
    };
    davHandler->SendFile = SendDownload;
    davHandler->WriteHidden = [](std::string_view path, bool replaces) {
        return webdav::WhyWriteIsHidden("mnt", path, replaces);
    };
    const conf::WebdavSettings settings = conf::ReadWebdavSettings();
    webdav::LockLives lives;
    lives.longest = settings.maxLockTimeout.value_or(lives.longest);
    lives.byDefault = std::min(lives.longest, settings.lockTimeout.value_or(lives.byDefault));
    davHandler->LockLife = lives;
    davHandler->InfiniteDepth = settings.infiniteDepth;

    http::RouterGroup dav = root.Group("/dav", {WebdavAuth(throttles.signIns)});
    for (const char* m : {"GET", "POST", "PUT", "PATCH", "HEAD", "OPTIONS", "DELETE", "CONNECT", "TRACE"}) {
        dav.Handle(m, "", {webdavHandle});
        dav.Handle(m, "/*path", {webdavHandle});
    }
    // "/dav" is the root as "/dav/" is: clients that leave the slash off
    // get an answer, not a redirect that some of them do not follow.
    for (const char* m : {"PROPFIND", "PROPPATCH", "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK"}) {
        dav.Handle(m, "", {webdavHandle});
        dav.Handle(m, "/*path", {webdavHandle});
    }
}

http::HandlerFunc WebdavAuth(logic::SignInThrottle& throttle) {
    return [&throttle](http::Context& c) { webdavAuth(throttle, c); };
}

namespace {

void webdavAuth(logic::SignInThrottle& throttle, http::Context& c) {
    auto creds = http::ParseBasicAuth(c.request.Header("Authorization"));
    if (!creds) {
        c.writer.Header().Set("WWW-Authenticate", kChallenge);
        c.AbortWithStatus(401);
        return;
    }
    auto user = logic::SignIn(throttle, creds->username, creds->password, http::SignInAddress(c.request));
    if (!user && user.error().kind == logic::SignInRefusal::Throttled) {
        c.writer.Header().Set("Retry-After", std::to_string(user.error().retryAfter.count()));
        refuse(c, 429, "WebDAV: too many failed sign-ins, try again later\n");
        return;
    }
    if (!user || !user->Enable) {
        refuse(c, 401, "WebDAV: need authorized!\n");
        return;
    }
    if (!user->IsSuper() && (user->Perm >> kPermWebdavRead & 1) == 0) {
        refuse(c, 403, webdav::StatusText(403));
        return;
    }
    c.Set("identity", std::move(*user));
}

}  // namespace

void webdavHandle(http::Context& c) {
    const model::User* u = c.GetAs<model::User>("identity");
    if (u == nullptr || !davHandler) return;
    webdav::Access access = u->IsSuper() ? webdav::Access::All() : webdav::Access::FromPerm(u->Perm);
    access.user = u->Username;
    // A WebDAV request has no folder password to give: where the JSON API
    // would ask this account for one, the tree is closed to it. A settings
    // read that fails closes it too. The check keeps its own copy of the
    // account: a PROPFIND answer streams on after the handler returns.
    if (!u->IsSuper()) {
        access.sealed = [account = *u](std::string_view path) {
            const logic::FolderAccess folder = logic::IsFolderForbidden(&account, path, "");
            return folder.forbidden || folder.error.has_value();
        };
    }
    davHandler->ServeHTTPOverride(c, access);
}

}  // namespace pellix::api
