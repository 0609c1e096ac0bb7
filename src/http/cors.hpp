#pragma once
// The cross-origin layer: all origins, all methods and headers, no
// credentials. Same-origin requests and requests without Origin pass as they
// are; a cross-origin OPTIONS is answered here with 204.

#include "http/context.hpp"

namespace pellix::http {

HandlerFunc Cors();

}  // namespace pellix::http
