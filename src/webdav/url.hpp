#pragma once
// The parts of a URL that WebDAV headers ("Destination", resource tags in
// "If") are checked by: its host and its path.

#include <optional>
#include <string>
#include <string_view>

namespace pellix::webdav {

struct URLParts {
    std::string scheme;  // lower case; empty when the URL names none
    std::string host;  // with its port as written; empty when the URL has no authority
    std::string path;  // percent-decoded; the query and fragment are dropped
};

// Absolute URLs ("http://host:port/p"), network-path references ("//host/p")
// and paths ("/p"). Nothing for text that is not a URL: control characters,
// a malformed percent escape, a non-numeric port, a scheme-less first
// segment with a colon.
std::optional<URLParts> parseURL(std::string_view raw);

}  // namespace pellix::webdav
