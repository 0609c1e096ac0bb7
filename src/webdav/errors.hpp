#pragma once
// The error texts WebDAV handlers end with. The status decides what the
// client sees; the error goes only to the handler's Logger.

#include <string_view>

namespace pellix::webdav {

inline constexpr std::string_view kErrNoFileSystem = "webdav: no file system";
inline constexpr std::string_view kErrNoLockSystem = "webdav: no lock system";
inline constexpr std::string_view kErrUnsupportedMethod = "webdav: unsupported method";
inline constexpr std::string_view kErrPrefixMismatch = "webdav: prefix mismatch";
inline constexpr std::string_view kErrInvalidDepth = "webdav: invalid depth";
inline constexpr std::string_view kErrInvalidPropfind = "webdav: invalid propfind";
inline constexpr std::string_view kErrInvalidProppatch = "webdav: invalid proppatch";
inline constexpr std::string_view kErrInvalidResponse = "webdav: invalid response";
inline constexpr std::string_view kErrInvalidDestination = "webdav: invalid destination";
inline constexpr std::string_view kErrDestinationEqualsSource = "webdav: destination equals source";
inline constexpr std::string_view kErrRecursionTooDeep = "webdav: recursion too deep";
inline constexpr std::string_view kErrForbidden = "webdav: forbidden";

}  // namespace pellix::webdav
