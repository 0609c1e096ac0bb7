#pragma once

#include <memory>

#include "http/router.hpp"

namespace pellix::router {

// Builds the process's one router: global middleware, every route group and
// route, then the web client serving with the no-route handler. basePath is
// the normalised sub-path the server is served under ("" for the root).
std::unique_ptr<http::Router> InitRouter(std::string basePath = {});

}  // namespace pellix::router
