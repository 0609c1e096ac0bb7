#pragma once
// The answer side of one exchange. A handler sets status and headers, then
// writes the body in one or more pieces; the head goes out with the first
// piece. Without a Content-Length the body is sent chunked. For HEAD requests
// the body is counted but never sent.
//
// The server queues what a handler writes and sends it from its event loop
// once the handler has returned: a file handed to SendFile leaves after the
// handler's thread is free again, so a write succeeding means "accepted",
// and a client that leaves later shows in AtEnd, not in the handler. A
// handler that writes more than a window of bytes (see the README's I/O
// model) waits inside Write until the client has taken enough of them.

#include <cstdint>
#include <functional>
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

class ResponseWriter;

// Writes the next pieces of a streamed body with Write (or SendFile) and
// gives true while more follow, false once the body is complete, or an error
// that cuts the answer.
using BodyProducer = std::function<Result<bool>(ResponseWriter&)>;
// The final status and body bytes of an answer.
using AnswerEnd = std::function<void(int status, std::uint64_t bytes)>;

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
    // Writes bytes that stay valid and unchanged until the answer has left
    // (the server's own embedded files): the server may queue them without
    // a copy. This implementation copies them as Write does.
    virtual Result<void> Lend(std::string_view data) { return Write(data); }
    // Sends length bytes of an open file from offset; uses sendfile(2) where
    // the transport allows it.
    virtual Result<void> SendFile(int fd, std::uint64_t offset, std::uint64_t length) = 0;
    // Pushes out anything buffered; the last piece of every answer is
    // flushed by the server anyway.
    virtual Result<void> Flush() = 0;
    // Closes the connection once this answer is done.
    virtual void CloseAfterResponse() = 0;

    // Produces the rest of the body after the handler has returned: the
    // server calls produce on a loop thread once the client has taken
    // (nearly) all it wrote before, so a slow reader costs about one call's
    // writes of memory and no thread. produce owns what it needs (the handler's
    // context is gone by then). This implementation calls it at once until
    // it is done.
    virtual void Stream(BodyProducer produce) {
        for (;;) {
            auto more = produce(*this);
            if (!more) {
                CloseAfterResponse();
                return;
            }
            if (!*more) return;
        }
    }
    // Runs f once the answer has completely left or failed, with its final
    // status and body bytes. Register it when the handler chain has
    // returned; this implementation runs it at once.
    virtual void AtEnd(AnswerEnd f) { f(Status(), BytesWritten()); }
};

}  // namespace pellix::http
