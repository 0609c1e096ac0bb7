#pragma once
// The cross-origin layer: the origins allowed to call (every one by
// default, "*"), all methods and headers, no credentials. Same-origin
// requests, requests without Origin and requests from an origin not
// allowed pass as they are, without cross-origin headers (a browser then
// keeps the answer from the calling page); a cross-origin OPTIONS from an
// allowed origin is answered here with 204.

#include <string>
#include <vector>

#include "http/context.hpp"

namespace pellix::http {

// allowed: "*" for every origin, or origins as browsers send them
// ("https://app.example.org", "http://localhost:5173"; lower case, no
// trailing slash). Empty: none but the server's own. The handler keeps its
// own copy: safe to share between threads.
HandlerFunc Cors(std::vector<std::string> allowed = {"*"});

}  // namespace pellix::http
