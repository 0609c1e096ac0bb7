#pragma once
// Route groups with middleware chains, path parameters (":name" for one
// segment, "*name" for the rest of the path including its leading "/"),
// trailing-slash redirects, a no-route handler and an optional base path
// that every request must lie below. Built once at start-up, read-only while
// serving.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/context.hpp"

namespace pellix::http {

class Router;

class RouterGroup {
public:
    RouterGroup Group(std::string_view relativePath, HandlersChain middleware = {});
    void Use(HandlerFunc middleware);

    void Handle(std::string_view method, std::string_view relativePath, HandlersChain handlers);
    void GET(std::string_view p, HandlersChain h) { Handle("GET", p, std::move(h)); }
    void HEAD(std::string_view p, HandlersChain h) { Handle("HEAD", p, std::move(h)); }
    void POST(std::string_view p, HandlersChain h) { Handle("POST", p, std::move(h)); }

    const std::string& BasePath() const { return basePath_; }

protected:
    RouterGroup(Router* router, std::string basePath, HandlersChain handlers)
        : router_(router), basePath_(std::move(basePath)), handlers_(std::move(handlers)) {}
    HandlersChain Combine(HandlersChain more);

    Router* router_;
    std::string basePath_;
    HandlersChain handlers_;
    friend class Router;
};

class Router : public RouterGroup {
public:
    Router();
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // The no-route chain is the given handlers prefixed by the global
    // middleware; global middleware added later reaches it too.
    void NoRoute(HandlersChain handlers);

    // Serves everything under base (normalised: "/pellix", or "" for the
    // root). A request below it is routed with the base taken off its path
    // (recorded in Request::basePath); the base itself without its slash is
    // redirected to base + "/"; anything else gets 404 through the global
    // middleware only.
    void ServeUnder(std::string base) { base_ = std::move(base); }
    const std::string& ServedUnder() const { return base_; }

    // Routes one request through its chain; the entry point of the server.
    void ServeHTTP(Request& req, ResponseWriter& w) const;

    struct Route {
        std::string method;
        std::string path;  // the full pattern, ":name" and "*name" as registered
    };
    // Every route registered, in the order of registration.
    const std::vector<Route>& Routes() const { return routes_; }

    // The first error met while building ("too many handlers", a bad or
    // conflicting pattern); start-up stops on it.
    const std::optional<Error>& BuildError() const { return buildError_; }

private:
    friend class RouterGroup;
    void AddRoute(std::string_view method, std::string path, HandlersChain chain);
    void SetBuildError(std::string text);
    void rebuildNoRoute();

    struct Tree;
    std::unique_ptr<Tree> tree_;
    HandlersChain noRoute_;     // as given to NoRoute
    HandlersChain allNoRoute_;  // prefixed by the global middleware
    HandlersChain outsideBase_; // the global middleware and a plain 404
    std::string base_;
    std::optional<Error> buildError_;
    std::vector<Route> routes_;
};

}  // namespace pellix::http
