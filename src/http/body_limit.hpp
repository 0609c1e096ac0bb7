#pragma once
// Refuses a request whose declared body is larger than a route takes: 413 at
// once, before any of the body is read, and the connection closes (the body
// is not worth reading away). Bodies without a declared length are held to
// the same limit by whoever reads them (Request::ReadBody).

#include <cstdint>

#include "http/context.hpp"

namespace pellix::http {

HandlerFunc BodyLimit(std::uint64_t maxBytes);

}  // namespace pellix::http
