#include "http/cors.hpp"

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

HandlerFunc Cors() {
    return [](Context& c) {
        std::string_view origin = c.request.Header("Origin");
        if (origin.empty() || sameOrigin(origin, c.request.Header("Host"))) return;

        if (c.request.method == "OPTIONS") {
            Headers& h = c.writer.Header();
            h.Set("Access-Control-Allow-Methods", "*");
            h.Set("Access-Control-Allow-Headers", "*");
            h.Set("Access-Control-Allow-Origin", "*");
            c.AbortWithStatus(204);
            return;
        }
        c.writer.Header().Set("Access-Control-Allow-Origin", "*");
    };
}

}  // namespace pellix::http
