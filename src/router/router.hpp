#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http/router.hpp"
#include "logic/guess_throttles.hpp"

namespace pellix::router {

// Builds the process's one router: global middleware, every route group and
// route, then the web client serving with the no-route handler. throttles
// slow down password guessing at the routes that take passwords and must
// outlive the router; basePath is the normalised sub-path the server is
// served under ("" for the root); corsOrigins the origins that may call it
// from a browser (http::Cors).
std::unique_ptr<http::Router> InitRouter(logic::GuessThrottles& throttles, std::string basePath = {},
                                         std::vector<std::string> corsOrigins = {"*"});

}  // namespace pellix::router
