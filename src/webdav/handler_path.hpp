#pragma once
// Handler paths: the slash paths below the WebDAV prefix that every WebDAV
// method and the lock system work with.

#include <optional>
#include <string>
#include <string_view>

namespace pellix::webdav {

// The name with a leading "/" and cleaned as a slash path: runs of "/"
// collapse, "." elements go, ".." removes the element before it and never
// climbs above "/".
std::string slashClean(std::string_view name);

// The handler path of a percent-decoded URL path: what follows prefix, which
// may be empty ("/dav" gives "", "/dav/a" gives "/a"). Nothing when the path
// does not begin with prefix as a whole element ("/davx" is not below
// "/dav"). An empty prefix keeps the path as it is.
std::optional<std::string> stripPrefix(std::string_view prefix, std::string_view urlPath);

}  // namespace pellix::webdav
