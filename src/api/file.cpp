// The file endpoints: what browsers and peer servers read the tree with.

#include "api/handle.hpp"
#include "api/routes.hpp"
#include "http/client_address.hpp"
#include "logic/download.hpp"
#include "logic/folders.hpp"
#include "logic/preferences.hpp"
#include "logic/tree.hpp"
#include "msg/file_req.hpp"

namespace pellix::api {

namespace {

// A missing or wrong folder password is 403, so the client knows to ask
// for one; too many wrong ones lately 429 with Retry-After; a failed
// settings read is the server's fault, 500.
std::expected<void, Refusal> checkFolder(logic::SignInThrottle& throttle, const http::Context& c,
                                         const std::string& path, const std::string& password) {
    const logic::FolderAccess access =
        logic::CheckFolderPassword(throttle, Identity(c), path, password, http::SignInAddress(c.request));
    if (!access.error) return {};
    if (access.retryAfter) return RefuseTooMany(*access.error, *access.retryAfter);
    return Refuse(access.forbidden ? 403 : 500, *access.error);
}

http::HandlerFunc listFile(logic::SignInThrottle& throttle) {
    return [&throttle](http::Context& c) {
        Handle<msg::ListFileReq>(c, [&](msg::ListFileReq& r) -> Outcome {
            if (auto ok = checkFolder(throttle, c, r.Rpath, *r.Password); !ok) return std::unexpected(ok.error());
            return ToOutcome(logic::ViewListFile(r.Rpath));
        });
    };
}

http::HandlerFunc getFile(logic::SignInThrottle& throttle) {
    return [&throttle](http::Context& c) {
        Handle<msg::GetFileReq>(c, [&](msg::GetFileReq& r) -> Outcome {
            if (auto ok = checkFolder(throttle, c, r.Rpath, *r.Password); !ok) return std::unexpected(ok.error());
            const logic::SiteOrigin origin{http::Scheme(c.request), c.request.Header("Host"), c.request.basePath};
            return ToOutcome(logic::GetStorageFile(origin, r.Rpath));
        });
    };
}

// Sub-folders are only names to navigate by: no folder password applies.
void subdir(http::Context& c) {
    Handle<msg::SubdirReq>(c, [](msg::SubdirReq& r) { return logic::Subdir(r.Rpath); });
}

}  // namespace

void GetPreference(http::Context& c) {
    Handle(c, [] { return logic::GetPreference(); });
}

void AddRouterFile(http::RouterGroup group, logic::GuessThrottles& throttles) {
    group.POST("/list", {listFile(throttles.folderPasswords)});
    group.POST("/get", {getFile(throttles.folderPasswords)});
    group.POST("/subdir", {subdir});
}

}  // namespace pellix::api
