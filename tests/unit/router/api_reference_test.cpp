// docs/api.md against the router the server really builds: every route has
// an entry and every entry is a route, so the reference cannot drift.

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "router/router.hpp"
#include "support/api_reference.hpp"

namespace pellix {
namespace {

std::string listed(const std::set<std::string>& routes) {
    std::string out;
    for (const std::string& r : routes) out += "  " + r + "\n";
    return out;
}

TEST(ApiReference, NamesExactlyTheRoutesOfTheRouter) {
    std::ifstream doc(support::ApiReferencePath());
    ASSERT_TRUE(doc.is_open()) << support::ApiReferencePath();
    std::set<std::string> documented;
    for (const support::ApiEntry& e : support::ReadApiReference(doc)) documented.insert(e.method + " " + e.path);

    logic::GuessThrottles throttles(logic::SignInThrottle::Policy{});
    const std::unique_ptr<http::Router> router = router::InitRouter(throttles);
    ASSERT_FALSE(router->BuildError()) << router->BuildError()->text;
    std::set<std::string> registered;
    for (const http::Router::Route& r : router->Routes()) {
        // Only in builds for the benchmarks, never served by a release.
        if (r.path.starts_with("/bench/")) continue;
        registered.insert(r.method + " " + r.path);
    }
    ASSERT_GT(registered.size(), 30u) << "the router was not built whole";

    std::set<std::string> undocumented, unknown;
    for (const std::string& r : registered)
        if (!documented.contains(r)) undocumented.insert(r);
    for (const std::string& r : documented)
        if (!registered.contains(r)) unknown.insert(r);
    EXPECT_TRUE(undocumented.empty()) << "routes without an entry in docs/api.md:\n" << listed(undocumented);
    EXPECT_TRUE(unknown.empty()) << "entries of docs/api.md that are no route:\n" << listed(unknown);
}

// The reader of the document itself: a heading can name several methods,
// only entry headings count, and an access line belongs to its heading.
TEST(ApiReference, HeadingsNameMethodsPathsAndAccess) {
    std::istringstream doc(
        "# Title with `GET /not-a-route`\n"
        "### `POST /file/list`\n"
        "\n"
        "Access: visitor.\n"
        "text naming `GET /nor-this`\n"
        "### `GET, HEAD /fd/*path` and `PUT /dav`\n"
        "## A section\n"
        "Access: administrator.\n");
    std::set<std::string> got;
    for (const support::ApiEntry& e : support::ReadApiReference(doc)) got.insert(e.method + " " + e.path + " " + e.access);
    EXPECT_EQ(got, (std::set<std::string>{"POST /file/list visitor", "GET /fd/*path ", "HEAD /fd/*path ", "PUT /dav "}));
}

}  // namespace
}  // namespace pellix
