#pragma once
// One HTTP request as handlers see it. The head is parsed before a handler
// runs. A small body (see the README's I/O model) has already been read by
// the event loop when the handler starts, so reading it never waits for the
// client; a large one is either handed to a BodySink that the event loop
// fills without holding a thread (ReceiveBody), or read on demand in pieces.
// Uploads of any size never sit in memory whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/headers.hpp"
#include "util/result.hpp"

namespace pellix::http {

// Where a body received by the event loop goes, piece by piece. Called on
// one loop thread at a time, never concurrently.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Takes the next piece; an error ends the reception with that error.
    virtual Result<void> Write(std::string_view piece) = 0;
};

// Writes every piece to a file descriptor the caller owns (a temporary file
// beside an upload's target, say).
class FileBodySink final : public BodySink {
public:
    explicit FileBodySink(int fd) : fd_(fd) {}
    Result<void> Write(std::string_view piece) override;
    std::uint64_t Written() const { return written_; }
    // The system's error number of the write that failed; 0 while none has.
    int WriteErrno() const { return writeErrno_; }

private:
    int fd_;
    std::uint64_t written_ = 0;
    int writeErrno_ = 0;
};

// Told once the whole body is in the sink, or of the error that ended it
// (the client left or stalled, the sink failed). It runs on a loop thread as
// a handler would, may block the same way, and answers through the request's
// ResponseWriter, which stays valid until it returns.
using BodyDone = std::function<void(Result<void> received)>;

// Reads the request body in pieces. Read blocks while the client has not
// sent the next bytes yet, so it suits small bodies (already read by the
// loop) and handlers that accept holding a thread; Receive never blocks.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Reads up to n bytes into buf; 0 means the body has ended.
    virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
    // Hands the rest of the body to sink: the handler returns, the event
    // loop fills the sink as the bytes arrive (sending 100 Continue first
    // when the client waits for it), then runs done. This implementation
    // reads synchronously and calls done before it returns.
    virtual void Receive(std::shared_ptr<BodySink> sink, BodyDone done);
    // Body bytes the client declared, when it did (Content-Length).
    virtual std::optional<std::uint64_t> DeclaredLength() const { return std::nullopt; }
};

struct Request {
    std::string method;      // any token, as sent (GET, PROPFIND, ...)
    std::string target;      // the request target exactly as sent
    std::string path;        // percent-decoded path, without the query
    std::string rawPath;     // path as sent, without the query
    std::string rawQuery;    // after '?', undecoded; empty when none
    // The prefix the router took off path and rawPath when the server is
    // served under a sub-path ("/pellix"); empty at the root. Whatever
    // writes an absolute path of this server puts it in front.
    std::string basePath;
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
    // The whole body, or an error when it exceeds limit bytes; a body
    // declared larger than limit is refused before any of it is read.
    Result<std::string> ReadBody(std::size_t limit = 32u << 20) const;
    // See BodyReader::Receive: the body goes to sink without holding the
    // handler's thread, and done runs once it is complete or has failed.
    void ReceiveBody(std::shared_ptr<BodySink> sink, BodyDone done) const { body->Receive(std::move(sink), std::move(done)); }
    // The request line and header lines, without the body.
    std::string DumpHead(bool withAuthorization) const;
    // Empties the head for the next request on the same connection, keeping
    // the room of its texts; the peer's address and the transport stay.
    void ClearHead();
};

// Percent-decodes a path or query component; '+' stays '+' unless plusAsSpace.
// A '%' not followed by two hexadecimal digits is kept as it is.
std::string PercentDecode(std::string_view s, bool plusAsSpace = false);
// The same into out, reusing its room.
void PercentDecodeInto(std::string& out, std::string_view s, bool plusAsSpace = false);

// Percent-encodes a decoded URL path: unreserved characters, '/' and the
// sub-delimiters a path segment may hold stay as they are.
std::string EscapePath(std::string_view path);

}  // namespace pellix::http
