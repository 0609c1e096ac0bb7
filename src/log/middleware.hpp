#pragma once
// The two outermost middleware of every request.

#include "http/context.hpp"

namespace pellix::log {

// Writes one line per request once its answer is done.
http::HandlerFunc RequestLogger();
// Turns a failure escaping a handler into a logged entry and a 500 with an
// empty body; a connection broken by the peer is logged with the path and
// answered with nothing.
http::HandlerFunc RequestRecovery(bool withStack);

}  // namespace pellix::log
