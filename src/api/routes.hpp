#pragma once
// The JSON endpoints and where they hang in the router. Each AddRouter*
// registers one group's routes, in the order of the route table; the caller
// (router::InitRouter) decides the group's prefix and access check, except
// inside /admin, whose sub-groups carry their own checks.

#include "http/context.hpp"
#include "http/router.hpp"
#include "logic/guess_throttles.hpp"

namespace pellix::api {

// Public routes on the root: GET /dist/favicon.ico, GET /preference,
// GET /fd/*path.
void AddRouterPublic(http::RouterGroup& root);

// POST /list, /get, /subdir on the group given (PermissiveAuth); folder
// passwords are throttled by throttles.folderPasswords, which must outlive
// the routes.
void AddRouterFile(http::RouterGroup group, logic::GuessThrottles& throttles);

// POST /login on the group given (public), then, in groups without a prefix
// of their own: /menu, /user/about, /user/reset_pwd with EnforcingAuth, and
// /user, /storage, /folder, /preference with StrictAuth. Sign-ins are
// throttled by throttles.signIns, which must outlive the routes.
void AddRouterAdmin(http::RouterGroup admin, logic::GuessThrottles& throttles);

// The StrictAuth sub-groups of /admin.
void AddRouterUser(http::RouterGroup group);
void AddRouterStorage(http::RouterGroup group);
void AddRouterFolder(http::RouterGroup group);
void AddRouterPreference(http::RouterGroup group);

// GET /preference: the site preferences, key to value, keys ascending.
void GetPreference(http::Context& c);

// POST /admin/login: a failed sign-in is code 400 with the text of Auth; one
// refused by throttle for too many failures is 429 (HTTP status too) with
// Retry-After.
http::HandlerFunc UserLogin(logic::SignInThrottle& throttle);
// GET /admin/menu: the whole menu for the account "admin", the entries for
// everyone for any other.
void GetMenu(http::Context& c);
// GET /admin/user/about: the account of the request.
void AboutUser(http::Context& c);
// POST /admin/user/reset_pwd: a new password for the account of the request.
void ResetPwd(http::Context& c);

}  // namespace pellix::api
