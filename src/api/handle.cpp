#include "api/handle.hpp"

#include "log/log.hpp"
#include "util/escape.hpp"

namespace pellix::api {

const model::User* Identity(const http::Context& c) { return c.GetAs<model::User>("identity"); }

// Payloads can be whole folder listings: moved into the envelope.
void Respond(http::Context& c, Outcome o) {
    if (!o) {
        // The envelope travels with status 200, so the request log cannot
        // tell a failure of the server's own (a database that refuses
        // writes, a storage gone) from a success: its text goes to the log.
        if (o.error().code >= 500) {
            log::Sugar().error("{} {}: {}", c.request.method, util::EscapeForDisplay(c.request.path),
                               util::EscapeForDisplay(o.error().error.text));
        }
        if (o.error().retryAfter) return msg::RespTooMany(c, o.error().error, *o.error().retryAfter);
        return msg::RespError(c, o.error().code, o.error().error);
    }
    if (auto* written = std::get_if<msg::RawResp>(&*o)) return msg::WriteResp(c, std::move(*written));
    if (auto* streamed = std::get_if<msg::StreamedResp>(&*o)) return msg::WriteResp(c, std::move(*streamed));
    msg::RespSuccess(c, std::move(std::get<util::Json>(*o)));
}

}  // namespace pellix::api
