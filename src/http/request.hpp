#pragma once
// One HTTP request as handlers see it. The head is parsed before a handler
// runs; the body is streamed on demand, so uploads of any size never sit in
// memory whole.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "http/headers.hpp"
#include "util/result.hpp"

namespace pellix::http {

// Reads the request body in pieces. Blocking; meant for handler threads.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Reads up to n bytes into buf; 0 means the body has ended.
    virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
};

struct Request {
    std::string method;      // any token, as sent (GET, PROPFIND, ...)
    std::string target;      // the request target exactly as sent
    std::string path;        // percent-decoded path, without the query
    std::string rawPath;     // path as sent, without the query
    std::string rawQuery;    // after '?', undecoded; empty when none
    int versionMajor = 1;
    int versionMinor = 1;
    Headers headers;
    std::string remoteAddr;  // "host:port" of the peer, IPv6 hosts in brackets
    bool tls = false;
    BodyReader* body = nullptr;  // never null while a handler runs

    std::string_view Header(std::string_view name) const { return headers.GetOr(name); }
    // First value of a query parameter, percent-decoded; empty when absent.
    std::string Query(std::string_view name) const;
    bool HasQuery(std::string_view name) const;
    // The whole body, or an error when it exceeds limit bytes.
    Result<std::string> ReadBody(std::size_t limit = 32u << 20) const;
    // The request line and header lines, without the body.
    std::string DumpHead(bool withAuthorization) const;
};

// Percent-decodes a path or query component; '+' stays '+' unless plusAsSpace.
// A '%' not followed by two hexadecimal digits is kept as it is.
std::string PercentDecode(std::string_view s, bool plusAsSpace = false);

// Percent-encodes a decoded URL path: unreserved characters, '/' and the
// sub-delimiters a path segment may hold stay as they are.
std::string EscapePath(std::string_view path);

}  // namespace pellix::http
