/*
 * Captures maxBytes by value, so the handler outlives this call; a body with no declared length,
 * or one exactly at the limit, passes through.
 */
#include "http/body_limit.hpp"

namespace pellix::http {

HandlerFunc BodyLimit(std::uint64_t maxBytes) {
    return [maxBytes](Context& c) {
        auto declared = c.request.body != nullptr ? c.request.body->DeclaredLength() : std::nullopt;
        if (!declared || *declared <= maxBytes) return;
        c.writer.CloseAfterResponse();
        c.String(413, "text/plain; charset=utf-8", "request body too large");
        c.Abort();
    };
}

}  // namespace pellix::http
