#pragma once
// Download links: the raw address of one entry, and the answer of a download
// address, which redirects to a remote engine's link or streams a file of
// the local disk with ranges and conditional requests.

#include <string>
#include <string_view>

#include "http/context.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "msg/fileinfo.hpp"
#include "util/result.hpp"

namespace pellix::logic {

// The entry at path (as the client sent it) with its raw address: the
// engine's own link when it has one, else this server's "/fd" address for the
// path, signed when signing is on.
Result<msg::GetFileResp> GetStorageFile(const http::Request& req, std::string_view path);

// Answers the request in c for the file at path: a 302 to a remote engine's
// link, the bytes of a local file, or a plain-text error. The caller has
// checked the signature; an ETag it set on the response takes part in the
// conditional handling.
void ProxyFile(http::Context& c, std::string_view path);

// Within logic.

// The download headers of the local file at localPath: Content-Disposition
// as an attachment named after its last element, and its media type.
void setAttach(http::ResponseWriter& w, std::string_view localPath);

// The "/fd" address of a virtual path: path bytes that would end the path
// early or break the address are percent-encoded, so the decoded request
// path equals path again.
std::string localRawUrl(std::string_view host, std::string_view path, std::string_view sig);

}  // namespace pellix::logic
