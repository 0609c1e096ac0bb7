#pragma once
// The access check in front of route groups. Each answers a refusal with an
// envelope and ends the chain; on success the account, freshly read, is
// under "identity" in the request context.

#include <string>

#include "http/context.hpp"

namespace pellix::middleware {

// A token is optional; requests without one act as "guest" while that
// account is enabled.
http::HandlerFunc PermissiveAuth();
// A valid token is required.
http::HandlerFunc EnforcingAuth();
// A valid token of the account named "admin" is required.
http::HandlerFunc StrictAuth();

// The name of the account this request signed in as (by token, by a WebDAV
// sign-in, or by signing in at /admin/login), for the access log; empty for
// visitors, who act as the guest account without signing in.
std::string SignedInAccount(const http::Context& ctx);

}  // namespace pellix::middleware
