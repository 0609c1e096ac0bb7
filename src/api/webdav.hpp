#pragma once
// The WebDAV endpoint under "/dav": Basic sign-in with the system's
// accounts, then the one WebDAV handler of the process.

#include "http/context.hpp"
#include "http/router.hpp"
#include "logic/guess_throttles.hpp"

namespace pellix::api {

// Builds the handler (mirror directory "mnt", in-memory locks) and
// registers the "/dav" group and "/dav/*path" on root. Sign-ins are
// throttled by throttles.signIns, which must outlive the routes.
void AddRouterWebdav(http::RouterGroup& root, logic::GuessThrottles& throttles);

// Basic sign-in: no credentials get the challenge and an empty 401; wrong
// ones, a disabled account or one without WebDAV access a plain-text
// refusal; too many failures lately (by throttle) a 429 with Retry-After. A
// signed-in account is left under "identity".
http::HandlerFunc WebdavAuth(logic::SignInThrottle& throttle);

// Hands the request to the handler with the rights of "identity".
void webdavHandle(http::Context& c);

}  // namespace pellix::api
