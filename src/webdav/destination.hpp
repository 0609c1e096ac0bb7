#pragma once
// The Destination header of COPY and MOVE: an absolute URL or an absolute
// path, percent-encoded.

#include <optional>
#include <string>
#include <string_view>

namespace pellix::webdav {

struct Destination {
    std::string host;  // with its port; empty for a bare path
    std::string path;  // percent-decoded, without query or fragment
};

// nullopt for a value that is no usable URL (empty, control characters,
// broken percent escapes, a scheme without "//").
std::optional<Destination> parseDestination(std::string_view value);

}  // namespace pellix::webdav
