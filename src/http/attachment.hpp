#pragma once
// Files sent as downloads: the attachment headers, and an open local file
// served with ranges and conditional requests. Stateless.

#include <cstdint>
#include <string_view>

#include "http/context.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace pellix::http {

// Content-Disposition as an attachment called name (quoted, and in
// filename* with query-component escaping) and the media type of its
// extension.
void SetAttach(ResponseWriter& w, std::string_view name);

// Answers c with the open file fd of size bytes as the attachment name
// (SetAttach, then ServeContent). The file is closed when the answer is done.
void ServeAttachment(Context& c, util::UniqueFd fd, std::uint64_t size, const util::Time& modified,
                     std::string_view name);

}  // namespace pellix::http
