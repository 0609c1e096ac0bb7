// docs/api.md against the router the server really builds: every route has
// an entry and every entry is a route, so the reference cannot drift.

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "router/router.hpp"

namespace pellix {
namespace {

// "POST /file/list" for every method and path named in a code span of an
// entry heading ("### `GET, HEAD /fd/*path`").
std::set<std::string> documentedRoutes(std::istream& doc) {
    static const std::regex kSpan("`([A-Z]+(?:, [A-Z]+)*) (/[^` ]*)`");
    static const std::regex kMethod("[A-Z]+");
    std::set<std::string> routes;
    std::string line;
    while (std::getline(doc, line)) {
        if (!line.starts_with("### ")) continue;
        for (std::sregex_iterator s(line.begin(), line.end(), kSpan), end; s != end; ++s) {
            const std::string methods = (*s)[1], path = (*s)[2];
            for (std::sregex_iterator m(methods.begin(), methods.end(), kMethod); m != end; ++m)
                routes.insert(m->str() + " " + path);
        }
    }
    return routes;
}

std::string listed(const std::set<std::string>& routes) {
    std::string out;
    for (const std::string& r : routes) out += "  " + r + "\n";
    return out;
}

TEST(ApiReference, NamesExactlyTheRoutesOfTheRouter) {
    std::ifstream doc(PELLIX_SOURCE_DIR "/docs/api.md");
    ASSERT_TRUE(doc.is_open()) << PELLIX_SOURCE_DIR "/docs/api.md";
    const std::set<std::string> documented = documentedRoutes(doc);

    const std::unique_ptr<http::Router> router = router::InitRouter();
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

// The reader of the headings itself: a heading can name several methods,
// and only headings count.
TEST(ApiReference, HeadingsNameMethodsAndPaths) {
    std::istringstream doc(
        "# Title with `GET /not-a-route`\n"
        "### `POST /file/list`\n"
        "text naming `GET /nor-this`\n"
        "### `GET, HEAD /fd/*path` and `PUT /dav`\n");
    EXPECT_EQ(documentedRoutes(doc),
              (std::set<std::string>{"POST /file/list", "GET /fd/*path", "HEAD /fd/*path", "PUT /dav"}));
}

}  // namespace
}  // namespace pellix
