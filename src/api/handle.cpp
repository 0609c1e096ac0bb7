#include "api/handle.hpp"

namespace pellix::api {

const model::User* Identity(const http::Context& c) { return c.GetAs<model::User>("identity"); }

// Payloads can be whole folder listings: moved into the envelope.
void Respond(http::Context& c, Outcome o) {
    if (!o) return msg::RespError(c, o.error().code, o.error().error);
    msg::RespSuccess(c, std::move(*o));
}

}  // namespace pellix::api
