#include "api/client_headers.hpp"

namespace pellix::api {

void SetClientFileHeaders(http::ResponseWriter& w) { w.Header().Set("X-Content-Type-Options", "nosniff"); }

void SetClientPageHeaders(http::ResponseWriter& w) {
    SetClientFileHeaders(w);
    w.Header().Set("Content-Security-Policy", kClientContentPolicy);
    // The page's meta element says the same; the header also covers pages
    // of the client that have none (the folder listings).
    w.Header().Set("Referrer-Policy", "same-origin");
}

}  // namespace pellix::api
