#include "api/routes.hpp"

#include "api/download.hpp"
#include "api/web.hpp"
#include "middleware/auth.hpp"

namespace pellix::api {

// The icon's route comes first so that no static folder of the web client
// can ever claim it.
void AddRouterPublic(http::RouterGroup& root) {
    root.GET("/dist/favicon.ico", {Favicon});
    root.GET("/preference", {GetPreference});
    // HEAD as well: download managers ask for a file's size and name first,
    // and must not be answered with the web client's page.
    root.GET("/fd/*path", {ProxyFile});
    root.HEAD("/fd/*path", {ProxyFile});
}

// The sub-groups have no prefix of their own: they exist only to give the
// same /admin paths different access checks.
void AddRouterAdmin(http::RouterGroup admin, logic::GuessThrottles& throttles) {
    admin.POST("/login", {UserLogin(throttles.signIns)});

    http::RouterGroup signedIn = admin.Group("", {middleware::EnforcingAuth()});
    signedIn.GET("/menu", {GetMenu});
    signedIn.GET("/user/about", {AboutUser});
    signedIn.POST("/user/reset_pwd", {ResetPwd});

    http::RouterGroup adminOnly = admin.Group("", {middleware::StrictAuth()});
    AddRouterUser(adminOnly.Group("/user"));
    AddRouterStorage(adminOnly.Group("/storage"));
    AddRouterFolder(adminOnly.Group("/folder"));
    AddRouterPreference(adminOnly.Group("/preference"));
}

}  // namespace pellix::api
