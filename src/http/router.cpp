/*
 * Keeps one tree of path segments per method and runs the handler chain of the node a request's
 * path leads to. Registration flattens group middleware and route handlers into one chain stored
 * in the node, so serving needs no walk through groups. ServeHTTP first takes off the base path,
 * then tries the path, then the same path with its last slash added or removed, and at last the
 * no-route chain. Serving reads the trees without a lock, so routes and middleware must be in
 * place before requests arrive.
 */
#include "http/router.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "util/path.hpp"

namespace pellix::http {

namespace {

// A chain longer than this could not be told apart from an aborted one.
constexpr std::size_t kMaxHandlers = kAbortIndex - 1;

std::string joinPaths(std::string_view base, std::string_view rel) {
    if (rel.empty()) return std::string(base);
    std::string joined = util::CleanPath("/" + std::string(base) + "/" + std::string(rel));
    // Puts back a trailing slash that cleaning dropped, because "/a" and "/a/" are different
    // routes.
    if (rel.back() == '/' && joined.back() != '/') joined.push_back('/');
    return joined;
}

// One path segment's position in the tree. Children are held by pointer, so a Node keeps its
// address while statics grows. The names of the wildcards below it live here, not in the children,
// so one position has one parameter name for all routes through it. A node without hasRoute is
// only a step on the way to others.
struct Node {
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> statics;
    std::string paramName;
    std::unique_ptr<Node> param;
    std::string catchAllName;
    std::unique_ptr<Node> catchAll;

    bool hasRoute = false;
    std::string pattern;
    HandlersChain handlers;

    Node* staticChild(std::string_view seg) const {
        for (const auto& [key, child] : statics) {
            if (key == seg) return child.get();
        }
        return nullptr;
    }
};

struct Match {
    const Node* node = nullptr;
    Params params;
};

// rest is what follows the node's own segment: empty at the end of the
// path, otherwise it begins with '/'. Static segments win over parameters,
// parameters over a catch-all; a dead end backtracks.
bool matchNode(const Node& node, std::string_view rest, Match& m) {
    if (rest.empty()) {
        if (!node.hasRoute) return false;
        m.node = &node;
        return true;
    }
    std::string_view afterSlash = rest.substr(1);
    std::size_t slash = afterSlash.find('/');
    // A trailing slash yields an empty last segment: "/a/" is "a" then "", stored as a static
    // child with an empty key. That is how it differs from "/a".
    std::string_view seg = afterSlash.substr(0, slash);
    std::string_view after = slash == std::string_view::npos ? std::string_view{} : afterSlash.substr(slash);

    // A failed branch leaves m.params as it found it. With "/users/new" and "/users/:id/edit", the
    // path "/users/new/edit" fails below "new", then matches with id "new".
    if (const Node* child = node.staticChild(seg)) {
        if (matchNode(*child, after, m)) return true;
    }
    if (node.param && !seg.empty()) {
        m.params.push_back({node.paramName, seg});
        if (matchNode(*node.param, after, m)) return true;
        m.params.pop_back();
    }
    if (node.catchAll) {
        m.params.push_back({node.catchAllName, rest});
        m.node = node.catchAll.get();
        return true;
    }
    return false;
}

}  // namespace

struct Router::Tree {
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> methods;

    const Node* root(std::string_view method) const {
        for (const auto& [m, node] : methods) {
            if (m == method) return node.get();
        }
        return nullptr;
    }
    Node& rootFor(std::string_view method) {
        for (auto& [m, node] : methods) {
            if (m == method) return *node;
        }
        methods.emplace_back(std::string(method), std::make_unique<Node>());
        return *methods.back().second;
    }
};

// ---- groups ----

RouterGroup RouterGroup::Group(std::string_view relativePath, HandlersChain middleware) {
    // The new group gets a copy of the handlers present now; a later Use on this group does not
    // reach it.
    return RouterGroup(router_, joinPaths(basePath_, relativePath), Combine(std::move(middleware)));
}

void RouterGroup::Use(HandlerFunc middleware) {
    handlers_.push_back(std::move(middleware));
    // Only the router's own middleware belongs to the no-route chains. They are stored combined,
    // so they must be built again when it changes.
    if (static_cast<RouterGroup*>(router_) == this) router_->rebuildNoRoute();
}

void RouterGroup::Handle(std::string_view method, std::string_view relativePath, HandlersChain handlers) {
    router_->AddRoute(method, joinPaths(basePath_, relativePath), Combine(std::move(handlers)));
}

HandlersChain RouterGroup::Combine(HandlersChain more) {
    if (handlers_.size() + more.size() > kMaxHandlers) router_->SetBuildError("too many handlers");
    HandlersChain out;
    out.reserve(handlers_.size() + more.size());
    out.insert(out.end(), handlers_.begin(), handlers_.end());
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return out;
}

// ---- router ----

Router::Router() : RouterGroup(this, "/", {}), tree_(std::make_unique<Tree>()) {}
Router::~Router() = default;

void Router::SetBuildError(std::string text) {
    // Keeps the first error only, since later ones may merely follow from it.
    if (!buildError_) buildError_ = Error{std::move(text)};
}

void Router::rebuildNoRoute() {
    // noRoute_ is kept without middleware, so repeated rebuilds do not add the middleware twice.
    allNoRoute_ = Combine(noRoute_);
    outsideBase_ = Combine({[](Context& c) { c.String(404, "text/plain; charset=utf-8", "404 page not found"); }});
}

void Router::NoRoute(HandlersChain handlers) {
    noRoute_ = std::move(handlers);
    rebuildNoRoute();
}

void Router::AddRoute(std::string_view method, std::string path, HandlersChain chain) {
    if (method.empty()) return SetBuildError("HTTP method can not be empty");
    if (path.empty() || path[0] != '/') return SetBuildError("path must begin with '/': " + path);
    if (chain.empty()) return SetBuildError("there must be at least one handler: " + path);

    Node* node = &tree_->rootFor(method);
    // Views path, so path may be moved from only after the loop.
    std::string_view rest(path);
    while (!rest.empty()) {
        std::string_view afterSlash = rest.substr(1);
        std::size_t slash = afterSlash.find('/');
        std::string_view seg = afterSlash.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : afterSlash.substr(slash);

        bool wildcard = !seg.empty() && (seg[0] == ':' || seg[0] == '*');
        // A leading ':' or '*' is skipped in the search; another one anywhere fails. So ":id"
        // passes, while "a:b" and ":a*b" are refused.
        if (seg.find_first_of(":*", wildcard ? 1 : 0) != std::string_view::npos) {
            return SetBuildError("only one wildcard per path segment is allowed, in path '" + path + "'");
        }
        if (wildcard && seg.size() == 1) {
            return SetBuildError("wildcards must be named with a non-empty name in path '" + path + "'");
        }
        if (!wildcard) {
            Node* child = node->staticChild(seg);
            if (child == nullptr) {
                node->statics.emplace_back(std::string(seg), std::make_unique<Node>());
                child = node->statics.back().second.get();
            }
            node = child;
            continue;
        }
        std::string name(seg.substr(1));
        if (seg[0] == ':') {
            // Routes may share a parameter only under the same name: after "/u/:id", "/u/:id/x" is
            // accepted and "/u/:name/x" is not.
            if (node->param && node->paramName != name) {
                return SetBuildError("'" + std::string(seg) + "' in new path '" + path +
                                     "' conflicts with existing wildcard ':" + node->paramName + "'");
            }
            if (!node->param) {
                node->param = std::make_unique<Node>();
                node->paramName = name;
            }
            node = node->param.get();
            continue;
        }
        if (!rest.empty()) {
            return SetBuildError("catch-all routes are only allowed at the end of the path in path '" + path + "'");
        }
        if (node->catchAll && node->catchAllName != name) {
            return SetBuildError("catch-all wildcard '" + std::string(seg) + "' in new path '" + path +
                                 "' conflicts with existing wildcard '*" + node->catchAllName + "'");
        }
        if (!node->catchAll) {
            node->catchAll = std::make_unique<Node>();
            node->catchAllName = name;
        }
        node = node->catchAll.get();
    }
    if (node->hasRoute) return SetBuildError("handlers are already registered for path '" + path + "'");
    node->hasRoute = true;
    // Copies path before the next line moves it away.
    routes_.push_back(Route{std::string(method), path});
    node->pattern = std::move(path);
    node->handlers = std::move(chain);
}

namespace {

void redirect(const Request& req, ResponseWriter& w, std::string location) {
    if (!req.rawQuery.empty()) location.append("?").append(req.rawQuery);
    // 307 makes the client repeat the method and body, which a 301 does not ensure for methods
    // other than GET.
    w.SetStatus(req.method == "GET" ? 301 : 307);
    w.Header().Set("Location", location);
    w.Header().Set("Content-Length", "0");
    (void)w.WriteHead();
}

void redirectTrailingSlash(const Request& req, ResponseWriter& w, bool removeSlash) {
    std::string location;
    // The path as the client spelled it is kept when it is a faithful
    // encoding of the decoded one; otherwise the decoded path is re-encoded.
    if (PercentDecode(req.rawPath) == req.path && !req.rawPath.empty() &&
        (!removeSlash || req.rawPath.back() == '/')) {
        location = removeSlash ? req.rawPath.substr(0, req.rawPath.size() - 1) : req.rawPath + "/";
    } else {
        std::string alt = removeSlash ? req.path.substr(0, req.path.size() - 1) : req.path + "/";
        location = EscapePath(alt);
    }
    // "//host/..." would send the client to another site.
    std::size_t slashes = location.find_first_not_of('/');
    if (slashes == std::string::npos) slashes = location.size();
    // Leaves one leading slash: "//host" becomes "/host", and a location of slashes alone becomes
    // "/".
    if (slashes > 1) location.erase(0, slashes - 1);
    redirect(req, w, req.basePath + location);
}

// Whether path is base or lies below it, whole segments only.
bool isBelow(std::string_view path, std::string_view base) {
    // With base "/pellix", "/pellix/a" is below it and "/pellix2" is not. The index is read only
    // when path is longer than base.
    return path.starts_with(base) && (path.size() == base.size() || path[base.size()] == '/');
}

enum class BaseFit { Below, Bare, Outside };

// Takes base off the request's paths. The raw path keeps the client's
// spelling when it begins with the base as written; a base sent with
// escapes is matched on the decoded path and the rest re-encoded.
BaseFit takeBase(Request& req, const std::string& base) {
    if (!isBelow(req.path, base)) return BaseFit::Outside;
    // Stripping here would leave an empty path, so the request stays untouched and the caller
    // redirects to the base with a slash.
    if (req.path.size() == base.size()) return BaseFit::Bare;
    req.path.erase(0, base.size());
    if (isBelow(req.rawPath, base)) {
        req.rawPath.erase(0, base.size());
    } else {
        // Runs after path was shortened, so the base is not encoded back in: "/%70ellix/a" under
        // "/pellix" becomes "/a".
        req.rawPath = EscapePath(req.path);
    }
    req.basePath = base;
    return BaseFit::Below;
}

}  // namespace

void Router::ServeHTTP(Request& req, ResponseWriter& w) const {
    Context ctx(req, w);
    if (!base_.empty()) {
        switch (takeBase(req, base_)) {
            case BaseFit::Below: break;
            case BaseFit::Bare: return redirect(req, w, base_ + "/");
            case BaseFit::Outside:
                ctx.SetChain(&outsideBase_);
                ctx.Next();
                return;
        }
    }
    if (const Node* root = tree_->root(req.method)) {
        Match m;
        // matchNode drops the first character unseen, so the leading '/' must be checked here; a
        // target such as "*" goes on to the no-route chain.
        if (!req.path.empty() && req.path[0] == '/' && matchNode(*root, req.path, m)) {
            ctx.params = std::move(m.params);
            ctx.fullPath = m.node->pattern;
            // The context gets the address of the chain in the tree, which must stay unchanged
            // while the request runs.
            ctx.SetChain(&m.node->handlers);
            ctx.Next();
            return;
        }
        if (req.method != "CONNECT" && req.path != "/" && !req.path.empty() && req.path[0] == '/') {
            bool removeSlash = req.path.back() == '/';
            std::string alt = removeSlash ? req.path.substr(0, req.path.size() - 1) : req.path + "/";
            Match other;
            // Only tests whether the other spelling has a route; its parameters are dropped, as
            // the client will ask again.
            if (matchNode(*root, alt, other)) {
                redirectTrailingSlash(req, w, removeSlash);
                return;
            }
        }
    }
    // No route: the status stays 404 unless the no-route chain answers.
    w.SetStatus(404);
    ctx.SetChain(&allNoRoute_);
    ctx.Next();
}

}  // namespace pellix::http
