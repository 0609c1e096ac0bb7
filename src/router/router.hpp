#pragma once

#include <memory>

#include "http/router.hpp"

namespace pellix::router {

// Builds the process's one router: global middleware, every route group and
// route, then the web client serving with the no-route handler.
std::unique_ptr<http::Router> InitRouter();

}  // namespace pellix::router
