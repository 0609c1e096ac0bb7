#pragma once
// The web client: its start page for every path without a route (with the
// site title in it), its scripts, style sheets and pictures under /dist/, and
// the site icon.

#include <functional>

#include "http/router.hpp"

namespace pellix::api {

// Makes the given handlers the router's no-route chain.
using NoRouteInstaller = std::function<void(http::HandlersChain)>;

// The last step of the route set-up: loads the client, adds the cache header
// for /dist/css/, /dist/js/ and /dist/img/ to every later route, serves those
// folders for GET and HEAD, and installs the start page as the no-route
// handler. Under a base path (http::Router::ServeUnder, set before) the page
// names its files below the base and tells the client the base. Failures are logged and leave the server running.
void EmbedWeb(http::Router& router, const NoRouteInstaller& installNoRoute);

// GET /dist/favicon.ico: a redirect to the site favicon when one is set,
// else the icon file.
void Favicon(http::Context& c);

// Rebuilds the served start page from the loaded one and the current site
// title; requests already being answered keep the page they started with.
void UpdateHtml();

}  // namespace pellix::api
