#pragma once
// The download address GET /fd/*path.

#include "http/context.hpp"

namespace pellix::api {

// Checks the link's signature (403 when refused), then answers with the
// file: a redirect, its bytes, or a plain-text error.
void ProxyFile(http::Context& c);

}  // namespace pellix::api
