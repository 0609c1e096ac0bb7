/*
 * Drives the router and the CORS middleware in memory: a request travels from a MemoryExchange
 * through serve() into Router::ServeHTTP, and the checks read what the exchange's writer recorded.
 * Handlers built by named() echo their name and the captured parameters, so one body string shows
 * both which route won and what it captured. Tests of matching and redirects share the routes of
 * the RouterTest fixture, while tests of middleware order, build errors and CORS set up routers of
 * their own. Registration mistakes surface through BuildError(), which is read after the routes
 * are added.
 */
#include "http/router.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/cors.hpp"
#include "support/memory_http.hpp"

namespace pellix {
namespace {

using support::MemoryExchange;

// A handler that answers its name and the route parameters it saw.
http::HandlerFunc named(std::string name) {
    // The name is copied into the closure because the parameter is gone by the time a request runs
    // the handler. Parameters are appended in the order the router recorded them:
    // "/users/42/books/7" gives "book id=42 book=7".
    return [name](http::Context& c) {
        std::string body = name;
        for (const auto& p : c.params) body.append(" ").append(p.key).append("=").append(p.value);
        c.String(200, "text/plain", body);
    };
}

MemoryExchange& serve(const http::Router& r, MemoryExchange& ex) {
    r.ServeHTTP(ex.request, ex.writer);
    return ex;
}

// GoogleTest constructs a new fixture for each TEST_F, so a test may change the router, as the
// base-path test does with ServeUnder(), without affecting the others.
class RouterTest : public ::testing::Test {
protected:
    RouterTest() {
        r.GET("/", {named("root")});
        r.GET("/file/list", {named("list")});
        r.POST("/file/list", {named("list-post")});
        r.GET("/users/:id", {named("user")});
        // Registered after the parameter route beside it, so "/users/new" reaching this handler
        // shows that a static segment wins by kind and not by being added first.
        r.GET("/users/new", {named("users-new")});
        r.GET("/users/:id/books/:book", {named("book")});
        r.GET("/fd/*path", {named("fd")});
        auto dav = r.Group("/dav");
        // Both patterns are needed for each method. The empty suffix makes "/dav" itself a route
        // and the catch-all takes "/dav/" and what lies below; with the catch-all alone, "/dav"
        // would be redirected in the way "/fd" is.
        for (const char* m : {"PROPFIND", "GET"}) {
            dav.Handle(m, "", {named("dav")});
            dav.Handle(m, "/*path", {named("dav")});
        }
        // Overlaps with the next pattern: "/a/b/d" first follows the static "b", finds no "d"
        // below it, and has to return to ":x" to match.
        r.GET("/a/b/c", {named("abc")});
        r.GET("/a/:x/d", {named("axd")});
        r.GET("/admin/menu", {named("menu")});
        r.GET("/slash/", {named("slash")});
        r.Handle("CONNECT", "/tunnel", {named("tunnel")});
        r.NoRoute({named("noroute")});
        // The registration calls report nothing themselves, so this one check covers the whole
        // table. It has to be an EXPECT, since the ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_FALSE(r.BuildError().has_value());
    }
    http::Router r;
};

TEST_F(RouterTest, MatchesStaticParamAndCatchAllOnTheDecodedPath) {
    struct Case {
        std::string method, target, body;
    } cases[] = {
        {"GET", "/", "root"},
        {"GET", "/file/list", "list"},
        {"POST", "/file/list", "list-post"},
        {"GET", "/users/42", "user id=42"},
        {"GET", "/users/new", "users-new"},  // static beats parameter
        {"GET", "/users/a%20b", "user id=a b"},
        {"GET", "/users/42/books/7", "book id=42 book=7"},
        {"GET", "/fd/a/b.txt", "fd path=/a/b.txt"},
        {"GET", "/fd/", "fd path=/"},
        {"GET", "/fd/dir%2Fname?x=1", "fd path=/dir/name"},
        {"PROPFIND", "/dav", "dav"},
        {"PROPFIND", "/dav/x/y", "dav path=/x/y"},
        {"GET", "/a/b/c", "abc"},
        {"GET", "/a/b/d", "axd x=b"},  // a dead end on the static branch backtracks
        {"GET", "/nothing", "noroute"},
        {"GET", "/users", "noroute"},  // a parameter needs a non-empty segment
        {"GET", "/users//books/1", "noroute"},
        {"DELETE", "/file/list", "noroute"},  // method without route: no 405
        {"PROPFIND", "/file/list", "noroute"},
        {"CONNECT", "/tunnel/", "noroute"},  // never redirected
    };
    for (const auto& c : cases) {
        MemoryExchange ex(c.method, c.target);
        serve(r, ex);
        EXPECT_EQ(ex.writer.body, c.body) << c.method << " " << c.target;
        // Holds for the "noroute" rows as well, because that handler also comes from named() and
        // answers 200 itself. The body alone tells a miss from a hit.
        EXPECT_EQ(ex.writer.status, 200) << c.method << " " << c.target;
    }
}

TEST_F(RouterTest, FullPathIsTheMatchedPattern) {
    http::Router rr;
    // Starts with a value no route could yield. The second request then has to replace
    // "/users/:id" with an empty string, which shows that the no-route handler ran and that the
    // first pattern did not linger.
    std::string seen = "unset";
    rr.GET("/users/:id", {[&](http::Context& c) { seen = c.fullPath; }});
    rr.NoRoute({[&](http::Context& c) { seen = c.fullPath; }});
    MemoryExchange a("GET", "/users/9");
    serve(rr, a);
    EXPECT_EQ(seen, "/users/:id");
    MemoryExchange b("GET", "/none");
    serve(rr, b);
    EXPECT_EQ(seen, "");
}

// GET is redirected with 301 and other methods with 307, because a client may turn a POST into a
// GET on a 301, while 307 obliges it to repeat the method and the body. The query string travels
// along unchanged.
TEST_F(RouterTest, TrailingSlashRedirects) {
    struct Case {
        std::string method, target;
        int status;
        std::string location;
    } cases[] = {
        {"GET", "/file/list/", 301, "/file/list"},
        {"POST", "/file/list/", 307, "/file/list"},
        {"GET", "/admin/menu/?a=1&b=%20", 301, "/admin/menu?a=1&b=%20"},
        {"GET", "/admin/m%65nu/", 301, "/admin/m%65nu"},  // the client's spelling is kept
        {"GET", "/slash", 301, "/slash/"},
        {"GET", "/fd", 301, "/fd/"},
        {"GET", "/users/7/", 301, "/users/7"},
        {"PROPFIND", "/dav/", 200, ""},  // the catch-all takes it
    };
    for (const auto& c : cases) {
        MemoryExchange ex(c.method, c.target);
        serve(r, ex);
        EXPECT_EQ(ex.writer.status, c.status) << c.method << " " << c.target;
        // The row with status 200 expects an empty string here, so this also checks that no
        // Location header accompanies an ordinary answer.
        EXPECT_EQ(ex.writer.Get("Location"), c.location) << c.method << " " << c.target;
        // The catch-all row answers through its handler with a body, so the check for an empty
        // body applies to the redirects alone.
        if (c.status != 200) {
            EXPECT_EQ(ex.writer.body, "") << c.target;
        }
    }
}

// Under a base path the routes see today's paths; the base is recorded for
// whatever writes absolute addresses, and nothing outside it is served.
TEST_F(RouterTest, BasePathIsTakenOffOnceAndEverythingOutsideIs404) {
    // Called after the fixture has registered its routes, so the base is applied to requests and
    // not to the patterns: "/pellix/users/7" is matched as "/users/7" against "/users/:id".
    r.ServeUnder("/pellix");
    // There are two kinds of miss. Below the base an unknown path runs the no-route chain, which
    // answers 200 "noroute" here; outside it the router answers a plain 404 and the no-route
    // handler stays out of it. "/pellixx/file/list" is outside, so the base has to end at a
    // segment boundary.
    struct Case {
        std::string method, target;
        int status;
        std::string body, location;
    } cases[] = {
        {"GET", "/pellix/file/list", 200, "list", ""},
        {"GET", "/pellix/", 200, "root", ""},
        {"GET", "/pellix/fd/a%20b/c", 200, "fd path=/a b/c", ""},
        {"GET", "/pel%6cix/users/7", 200, "user id=7", ""},  // the base sent escaped
        {"PROPFIND", "/pellix/dav/x", 200, "dav path=/x", ""},
        {"GET", "/pellix/nowhere", 200, "noroute", ""},  // the no-route chain
        {"GET", "/pellix", 301, "", "/pellix/"},
        {"PROPFIND", "/pellix?x=1", 307, "", "/pellix/?x=1"},
        {"GET", "/pellix/file/list/?a=1", 301, "", "/pellix/file/list?a=1"},  // trailing slash, under the base
        {"GET", "/pellix/slash", 301, "", "/pellix/slash/"},
        {"GET", "/file/list", 404, "404 page not found", ""},
        {"GET", "/pellixx/file/list", 404, "404 page not found", ""},
        {"GET", "/", 404, "404 page not found", ""},
        {"GET", "/other/pellix/file/list", 404, "404 page not found", ""},
    };
    for (const auto& c : cases) {
        MemoryExchange ex(c.method, c.target);
        serve(r, ex);
        EXPECT_EQ(ex.writer.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(ex.writer.body, c.body) << c.method << " " << c.target;
        // Redirect targets carry the base again although routing worked without it. A Location of
        // "/file/list" would send the client outside the base, into the 404.
        EXPECT_EQ(ex.writer.Get("Location"), c.location) << c.method << " " << c.target;
    }

    // ServeHTTP changes the request it is given, so the exchange shows the result afterwards. The
    // base is gone from both forms of the path, while the escaped slash is decoded in path and
    // kept as "%2F" in rawPath.
    MemoryExchange ex("GET", "/pellix/fd/a%2Fb");
    serve(r, ex);
    EXPECT_EQ(ex.request.basePath, "/pellix");
    EXPECT_EQ(ex.request.path, "/fd/a/b");
    EXPECT_EQ(ex.request.rawPath, "/fd/a%2Fb");
}

TEST(RouterNoRoute, OutsideTheBaseTheGlobalMiddlewareStillRuns) {
    http::Router r;
    r.ServeUnder("/base");
    int statusSeen = 0;
    // The status is read after Next() returns, once the rest of the chain has settled it. Since
    // statusSeen starts at 0, a 404 also proves that the middleware ran.
    r.Use([&](http::Context& c) {
        c.Next();
        statusSeen = c.writer.Status();
    });
    // The same path is requested without the base. It would match this route if the base were
    // ignored, so the 404 comes from the base check.
    r.GET("/x", {named("x")});
    MemoryExchange ex("GET", "/x");
    serve(r, ex);
    EXPECT_EQ(statusSeen, 404);
}

TEST(RouterNoRoute, WithoutHandlerAnswers404AfterGlobalMiddleware) {
    http::Router r;
    int statusSeen = 0;
    r.Use([&](http::Context& c) {
        c.Next();
        statusSeen = c.writer.Status();
    });
    r.GET("/x", {named("x")});
    // The path exists for GET alone. The mismatch in method is treated as a missing route, giving
    // 404 with an empty body, unlike the text sent for paths outside a base.
    MemoryExchange ex("POST", "/x");
    serve(r, ex);
    EXPECT_EQ(ex.writer.status, 404);
    EXPECT_EQ(ex.writer.body, "");
    EXPECT_EQ(statusSeen, 404);
}

TEST(RouterNoRoute, RootIsNeverRedirected) {
    http::Router r;
    // The sole GET route ends in a slash, so the tree has a branch starting with "/" but no route
    // at "/" itself. Such a request has to fall to the no-route chain, as removing its slash would
    // leave an empty path.
    r.GET("/x/", {named("x")});
    r.NoRoute({named("noroute")});
    MemoryExchange ex("GET", "/");
    serve(r, ex);
    EXPECT_EQ(ex.writer.body, "noroute");
}

TEST(RouterMiddleware, RunInOrderAroundTheHandlerAndAbortStopsTheChain) {
    std::vector<std::string> trace;
    // Builds a middleware that leaves one mark before Next() and one after it, so the trace shows
    // nesting as well as order. The trace is shared by reference and declared before the router,
    // which makes it outlive the handlers that append to it.
    auto mw = [&](std::string name) {
        return [&trace, name](http::Context& c) {
            trace.push_back(name + ">");
            c.Next();
            trace.push_back("<" + name);
        };
    };
    http::Router r;
    r.Use(mw("A"));
    auto g = r.Group("/g", {mw("B")});
    g.GET("/h", {[&](http::Context&) { trace.push_back("H"); }});
    // Two handlers on one route: the first aborts, so the second must not run. Aborting stops the
    // way forward only; B and A are already inside Next() and still finish, leaving "<B" and "<A"
    // in the trace.
    g.GET("/stop", {[&](http::Context& c) {
                        trace.push_back("S");
                        c.AbortWithStatus(403);
                    },
                    [&](http::Context&) { trace.push_back("never"); }});

    MemoryExchange ex("GET", "/g/h");
    serve(r, ex);
    EXPECT_EQ(trace, (std::vector<std::string>{"A>", "B>", "H", "<B", "<A"}));

    trace.clear();
    MemoryExchange stop("GET", "/g/stop");
    serve(r, stop);
    EXPECT_EQ(trace, (std::vector<std::string>{"A>", "B>", "S", "<B", "<A"}));
    EXPECT_EQ(stop.writer.status, 403);
    // No handler writes a body after the abort, so the response head has to go out without one.
    EXPECT_TRUE(stop.writer.headWritten);
}

TEST(RouterMiddleware, MiddlewareAddedLaterReachesOnlyLaterRoutesAndTheNoRouteChain) {
    std::vector<std::string> trace;
    // These handlers do not call Next(), yet the ones after them run. A handler that simply
    // returns lets the chain continue; calling Next() matters only for work to be done afterwards,
    // and stopping takes an explicit abort.
    auto tag = [&](std::string name) { return [&trace, name](http::Context&) { trace.push_back(name); }; };
    http::Router r;
    r.Use(tag("global"));
    auto early = r.Group("/early");
    early.GET("/a", {tag("a")});
    // Set before "late" is added, yet "/zzz" runs "late" as well. Routes keep the middleware they
    // were registered with, while the no-route chain follows later Use() calls.
    r.NoRoute({tag("noroute")});
    r.Use(tag("late"));
    r.GET("/b", {tag("b")});
    early.GET("/c", {tag("c")});  // the group copied its middleware before "late"

    struct Case {
        std::string target;
        std::vector<std::string> want;
    } cases[] = {
        {"/early/a", {"global", "a"}},
        {"/b", {"global", "late", "b"}},
        {"/early/c", {"global", "c"}},
        {"/zzz", {"global", "late", "noroute"}},
    };
    for (const auto& c : cases) {
        trace.clear();
        MemoryExchange ex("GET", c.target);
        serve(r, ex);
        EXPECT_EQ(trace, c.want) << c.target;
    }
}

TEST(RouterBuild, TooManyHandlers) {
    auto noop = [](http::Context&) {};
    http::Router fits;
    // Group middleware and route handlers count together: 61 + 1 = 62 is accepted, and 61 + 2 = 63
    // below is refused.
    fits.Group("/g", http::HandlersChain(61, noop)).GET("/x", {noop});
    EXPECT_FALSE(fits.BuildError().has_value());

    http::Router over;
    over.Group("/g", http::HandlersChain(61, noop)).GET("/x", {noop, noop});
    ASSERT_TRUE(over.BuildError().has_value());
    EXPECT_EQ(over.BuildError()->text, "too many handlers");

    http::Router noRoute;
    // Global middleware counts towards the no-route chain too: 62 of them and one handler make 63,
    // one more than fits.
    for (int i = 0; i < 62; ++i) noRoute.Use(noop);
    noRoute.NoRoute({noop});
    ASSERT_TRUE(noRoute.BuildError().has_value());
    EXPECT_EQ(noRoute.BuildError()->text, "too many handlers");
}

TEST(RouterBuild, ConflictingOrMalformedPatternsAreBuildErrors) {
    auto noop = [](http::Context&) {};
    // In the first three rows the second pattern clashes with the first. In the "/ok" rows the
    // first is harmless and the second is malformed by itself.
    struct Case {
        std::string first, second, errorPart;
    } cases[] = {
        {"/u/:id", "/u/:name", "conflicts with existing wildcard"},
        {"/f/*path", "/f/*rest", "conflicts with existing wildcard"},
        {"/x", "/x", "already registered"},
        {"/ok", "/f/*path/more", "only allowed at the end"},
        {"/ok", "/u/:", "non-empty name"},
        {"/ok", "/u/a:b", "one wildcard per path segment"},
    };
    for (const auto& c : cases) {
        http::Router r;
        r.GET(c.first, {noop});
        EXPECT_FALSE(r.BuildError().has_value()) << c.first;
        r.Handle("GET", c.second, {noop});
        // Must be an ASSERT, because the next line reads through the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(r.BuildError().has_value()) << c.second;
        EXPECT_NE(r.BuildError()->text.find(c.errorPart), std::string::npos) << r.BuildError()->text;
    }
    // The same patterns under different methods never meet.
    http::Router r;
    r.GET("/u/:id", {noop});
    r.POST("/u/:name", {noop});
    EXPECT_FALSE(r.BuildError().has_value());
}

TEST(Cors, AnswersOnTheWireAsSpecified) {
    http::Router r;
    r.Use(http::Cors());
    bool reached = false;
    auto handler = [&](http::Context& c) {
        reached = true;
        c.String(200, "text/plain", "ok");
    };
    r.GET("/x", {handler});
    // Gives OPTIONS a real route, so the table can tell a preflight answered by the middleware
    // (204, handler not reached) from an OPTIONS request passed on to its handler (200).
    r.Handle("OPTIONS", "/opt", {handler});
    r.NoRoute({handler});

    struct Case {
        std::string method, target, origin;
        int status;
        bool reached;
        std::string allowOrigin;
    } cases[] = {
        {"GET", "/x", "", 200, true, ""},
        {"GET", "/x", "http://localhost:8888", 200, true, ""},
        {"GET", "/x", "https://localhost:8888", 200, true, ""},
        {"OPTIONS", "/opt", "http://localhost:8888", 200, true, ""},
        {"GET", "/x", "http://other.example", 200, true, "*"},
        {"POST", "/missing", "http://localhost:8888.evil", 200, true, "*"},
        {"GET", "/x", "ftp://localhost:8888", 200, true, "*"},
        {"OPTIONS", "/opt", "http://other.example", 204, false, "*"},
        {"OPTIONS", "/anything/else", "https://other.example", 204, false, "*"},
    };
    for (const auto& c : cases) {
        reached = false;
        MemoryExchange ex(c.method, c.target);
        // An empty origin in the table means that the header is left out, not that it is sent
        // empty.
        if (!c.origin.empty()) ex.request.headers.Set("Origin", c.origin);
        serve(r, ex);
        std::string label = c.method + " " + c.target + " " + c.origin;
        EXPECT_EQ(ex.writer.status, c.status) << label;
        EXPECT_EQ(reached, c.reached) << label;
        EXPECT_EQ(ex.writer.Get("Access-Control-Allow-Origin"), c.allowOrigin) << label;
        // A 204 marks a preflight the middleware ended itself. The headers for methods and request
        // headers belong to that answer alone and must be missing from ordinary ones.
        if (c.status == 204) {
            EXPECT_EQ(ex.writer.Get("Access-Control-Allow-Methods"), "*");
            EXPECT_EQ(ex.writer.Get("Access-Control-Allow-Headers"), "*");
            EXPECT_EQ(ex.writer.body, "");
        } else {
            EXPECT_FALSE(ex.writer.sent.Has("Access-Control-Allow-Methods")) << label;
        }
    }
}

TEST(Cors, AListedOriginIsNamedOthersGetNoCrossOriginHeaders) {
    http::Router r;
    r.Use(http::Cors({"https://app.example.org"}));
    bool reached = false;
    auto handler = [&](http::Context& c) {
        reached = true;
        c.String(200, "text/plain", "ok");
    };
    r.GET("/x", {handler});
    // "/x" is registered for GET only, so the OPTIONS row from an unlisted origin gets its 200
    // from this handler.
    r.NoRoute({handler});

    struct Case {
        std::string method, origin;
        int status;
        bool reached;
        std::string allowOrigin;
    } cases[] = {
        {"GET", "https://app.example.org", 200, true, "https://app.example.org"},
        {"GET", "HTTPS://APP.EXAMPLE.ORG", 200, true, "HTTPS://APP.EXAMPLE.ORG"},
        {"OPTIONS", "https://app.example.org", 204, false, "https://app.example.org"},
        {"GET", "https://other.example", 200, true, ""},
        {"GET", "http://app.example.org", 200, true, ""},
        {"OPTIONS", "https://other.example", 200, true, ""},  // left to the routes
        {"GET", "http://localhost:8888", 200, true, ""},      // the server's own
    };
    for (const auto& c : cases) {
        reached = false;
        MemoryExchange ex(c.method, "/x");
        ex.request.headers.Set("Origin", c.origin);
        serve(r, ex);
        const std::string label = c.method + " " + c.origin;
        EXPECT_EQ(ex.writer.status, c.status) << label;
        EXPECT_EQ(reached, c.reached) << label;
        EXPECT_EQ(ex.writer.Get("Access-Control-Allow-Origin"), c.allowOrigin) << label;
    }
}

}  // namespace
}  // namespace pellix
