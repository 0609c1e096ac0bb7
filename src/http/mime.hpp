#pragma once
// Media types by file extension, for answers that carry a file.

#include <string_view>

namespace pellix::http {

inline constexpr std::string_view kDefaultMimeType = "application/octet-stream";

// The media type registered for an extension, with or without its leading
// dot and in any letter case ("txt", ".TXT"); text types carry
// "; charset=utf-8". Unknown or empty extensions give kDefaultMimeType.
std::string_view MimeTypeByExtension(std::string_view ext);

// The extension of a file name: from its last "." to the end, dot included;
// empty when the last element of the name has no dot.
std::string_view FileExtension(std::string_view name);

}  // namespace pellix::http
