#pragma once
// The body of a WebDAV request as the XML reader takes it.

#include "http/request.hpp"
#include "webdav/xml/reader.hpp"

namespace pellix::webdav {

inline xml::Source requestBody(const http::Request& req) {
    return [&req](char* buf, std::size_t n) -> Result<std::size_t> {
        if (req.body == nullptr) return std::size_t{0};
        return req.body->Read(buf, n);
    };
}

}  // namespace pellix::webdav
