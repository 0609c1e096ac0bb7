#pragma once
// The answer side of one exchange. A handler sets status and headers, then
// writes the body in one or more pieces; the head goes out with the first
// piece. Without a Content-Length the body is sent chunked. For HEAD requests
// the body is counted but never sent.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "http/headers.hpp"
#include "util/result.hpp"

namespace pellix::http {

// Thrown by handlers that give up on a connection the peer has broken, so the
// recovery layer can tell it apart from a programming fault.
class NetworkError : public std::runtime_error {
public:
    NetworkError(const std::string& op, std::error_code ec)
        : std::runtime_error(op + ": " + ec.message()), code(ec) {}
    std::error_code code;
};

class ResponseWriter {
public:
    virtual ~ResponseWriter() = default;

    virtual int Status() const = 0;
    // Only effective before the head is written.
    virtual void SetStatus(int status) = 0;
    virtual Headers& Header() = 0;
    virtual bool HeadWritten() const = 0;
    // Body bytes accepted so far (also counted for HEAD).
    virtual std::uint64_t BytesWritten() const = 0;

    // Sends the head now, with no body bytes.
    virtual Result<void> WriteHead() = 0;
    virtual Result<void> Write(std::string_view data) = 0;
    // Sends length bytes of an open file from offset; uses sendfile(2) where
    // the transport allows it.
    virtual Result<void> SendFile(int fd, std::uint64_t offset, std::uint64_t length) = 0;
    // Pushes out anything buffered; the last piece of every answer is
    // flushed by the server anyway.
    virtual Result<void> Flush() = 0;
    // Closes the connection once this answer is done.
    virtual void CloseAfterResponse() = 0;
};

}  // namespace pellix::http
