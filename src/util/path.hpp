#pragma once
// Lexical path helpers for virtual paths, plus existence checks on the local
// file system. Virtual paths accept both "\" and "/" as separators.

#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace pellix::util {

// The canonical virtual path: "\" becomes "/", cleaned, always beginning with
// "/" and never ending with one unless it is "/" itself ("" gives "/").
std::string StandardPath(std::string_view p);

// The lexical parent directory with "/" separators; both "\" and "/" separate
// elements. "/a/b" gives "/a", "/a" gives "/", "a" gives ".".
std::string GetParentDir(std::string_view p);

// dir is GetParentDir(p); base is the last element ("/" for a root, "." for
// an empty text).
struct SplitResult {
    std::string dir;
    std::string base;
};
SplitResult SplitPath(std::string_view p);

// Lexical cleaning with "/" as the only separator: runs of "/" collapse, "."
// elements go, ".." removes the element before it (at the root it is
// dropped), no trailing "/". "" gives ".".
std::string CleanPath(std::string_view p);

// Looks the path up (following symbolic links): absent gives false, any other
// failure of the look-up is an error.
Result<bool> PathExist(const std::string& path);
// Whether the path is a directory; a failure of the look-up, absence
// included, is an error.
Result<bool> IsDirExist(const std::string& path);

// The text of a failed file-system operation: "stat /x: no such file or
// directory".
std::string PathErrorText(std::string_view op, std::string_view path, int errnum);

// Hidden names the server gives an upload while it lands beside its target.
// A kill at the wrong instant can leave one behind, so listings skip them
// (webdav/upload_staging removes those of ended processes).
inline constexpr std::string_view kUploadStagingPrefix = ".pellix-upload-";
inline bool IsUploadStagingName(std::string_view name) { return name.starts_with(kUploadStagingPrefix); }

}  // namespace pellix::util
