/*
 * Builds a handler that marks answers as readable by pages of other origins. A request without
 * Origin, or with the server's own, leaves early; the rest are checked against the list. An
 * allowed OPTIONS is answered on the spot, while other methods get one header and go on down the
 * chain.
 */
#include "http/cors.hpp"

#include <algorithm>
#include <memory>

#include "util/ascii.hpp"

namespace pellix::http {

namespace {

bool sameOrigin(std::string_view origin, std::string_view host) {
    auto hasSchemeAndHost = [&](std::string_view scheme) {
        return origin.size() == scheme.size() + host.size() && origin.starts_with(scheme) &&
               origin.substr(scheme.size()) == host;
    };
    return hasSchemeAndHost("http://") || hasSchemeAndHost("https://");
}

}  // namespace

HandlerFunc Cors(std::vector<std::string> allowed) {
    // Has to be looked up before allowed is moved from below.
    const bool anyOrigin = std::ranges::find(allowed, "*") != allowed.end();
    auto listed = std::make_shared<const std::vector<std::string>>(std::move(allowed));
    return [anyOrigin, listed](Context& c) {
        std::string_view origin = c.request.Header("Origin");
        if (origin.empty() || sameOrigin(origin, c.request.Header("Host"))) return;

        // With a list the answer depends on Origin: caches must keep them apart.
        if (!anyOrigin) c.writer.Header().Set("Vary", "Origin");
        // Vary is already set here, so a refusal is kept apart in caches too.
        const bool allowedOrigin =
            anyOrigin || std::ranges::any_of(*listed, [&](const std::string& o) { return util::AsciiEqualFold(o, origin); });
        if (!allowedOrigin) return;
        const std::string allowOrigin = anyOrigin ? std::string("*") : std::string(origin);

        if (c.request.method == "OPTIONS") {
            Headers& h = c.writer.Header();
            h.Set("Access-Control-Allow-Methods", "*");
            h.Set("Access-Control-Allow-Headers", "*");
            h.Set("Access-Control-Allow-Origin", allowOrigin);
            c.AbortWithStatus(204);
            return;
        }
        c.writer.Header().Set("Access-Control-Allow-Origin", allowOrigin);
    };
}

}  // namespace pellix::http
