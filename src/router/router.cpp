#include "router/router.hpp"

#include "api/routes.hpp"
#include "api/web.hpp"
#include "api/webdav.hpp"
#include "http/body_limit.hpp"
#include "http/cors.hpp"
#include "log/access_log.hpp"
#include "log/middleware.hpp"
#include "middleware/auth.hpp"
#include "msg/decode.hpp"
#include "router/bench_routes.hpp"

namespace pellix::router {

std::unique_ptr<http::Router> InitRouter(logic::GuessThrottles& throttles, std::string basePath,
                                         std::vector<std::string> corsOrigins) {
    auto r = std::make_unique<http::Router>();
    r->ServeUnder(std::move(basePath));

    // Order matters: the request log sees the final status of everything
    // below it, and the recovery catches failures of every later handler.
    r->Use(log::RequestLogger());
    if (log::AccessLogOn()) r->Use(log::AccessLogger(middleware::SignedInAccount));
    r->Use(log::RequestRecovery(true));
    r->Use(http::Cors(std::move(corsOrigins)));

    // Route groups, in the order of the route table. Each group is built
    // with its access check here and copies the global middleware above.
    api::AddRouterPublic(*r);  // /dist/favicon.ico, /preference, /fd/*path
    api::AddRouterFile(r->Group("/file", {http::BodyLimit(msg::kMaxBodyBytes), middleware::PermissiveAuth()}),
                       throttles);

    // WebDAV, with its own Basic sign-in.
    api::AddRouterWebdav(*r, throttles);

    // /login is public; the sub-groups inside carry EnforcingAuth and
    // StrictAuth (see api::AddRouterAdmin).
    api::AddRouterAdmin(r->Group("/admin", {http::BodyLimit(msg::kMaxBodyBytes)}), throttles);

#ifdef PELLIX_BENCH_ROUTES
    AddBenchRoutes(*r);
#endif

    // The web client serving comes last: it adds its own global middleware
    // (reaching only the routes after it and the no-route chain), its static
    // routes, and the no-route handler.
    api::EmbedWeb(*r, [router = r.get()](http::HandlersChain h) { router->NoRoute(std::move(h)); });

    return r;
}

}  // namespace pellix::router
