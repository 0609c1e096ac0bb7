#pragma once
// Reason phrases of the HTTP status codes.

#include <string_view>

namespace pellix::http {

// The standard reason phrase, or an empty text for an unknown code.
std::string_view StatusText(int code);

// Whether a response with this status may carry a body (1xx, 204 and 304
// never do).
inline bool BodyAllowedForStatus(int code) {
    return !((code >= 100 && code < 200) || code == 204 || code == 304);
}

}  // namespace pellix::http
