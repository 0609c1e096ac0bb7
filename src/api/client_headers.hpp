#pragma once
// The security headers of the web client's own answers. The start page gets
// a content policy (scripts only from this site, no plugins, a <base> only
// of this site, no framing by other sites) and the referrer policy of its meta
// element; every file of the client is served as the type it is declared,
// never sniffed. JSON, downloads and WebDAV answers get none of these.
// Stateless: safe from any thread.

#include <string_view>

#include "http/response.hpp"

namespace pellix::api {

// Pictures, audio, video and the text of previews may come from any site
// (a peer's or a cloud drive's download link, an announcement's address, a
// logo's), so those stay open; scripts, plugins, frames, the base address
// and form targets do not. Inline styles stay allowed: the client's widgets
// set them, and the client drops them from Markdown itself.
inline constexpr std::string_view kClientContentPolicy =
    "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'self'; frame-ancestors 'self'; "
    "form-action 'self'; style-src 'self' 'unsafe-inline'; img-src * data: blob:; media-src * data: blob:; "
    "connect-src *; font-src 'self' data:";

// For an HTML page of the client (the start page, a folder listing of its
// files).
void SetClientPageHeaders(http::ResponseWriter& w);

// For any other file of the client (scripts, style sheets, pictures, the
// documentation's text, the icon).
void SetClientFileHeaders(http::ResponseWriter& w);

}  // namespace pellix::api
