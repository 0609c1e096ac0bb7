#pragma once
// A TLS connection that OpenSSL runs straight on the socket: records are read
// from the descriptor itself, with no memory BIO pair between (no copy of
// every byte into it, no composed operation per record), and a read takes
// all the socket holds at once. Records written are gathered and leave in one
// send per operation: a 64 KiB piece of a file in one system call rather than
// one per 16 KiB record, a handshake's session tickets with the answer that
// follows them. Gathered bytes leave before the stream waits for anything,
// and a write completes only once its bytes have left. The socket is
// non-blocking;
// an operation that must wait for the peer waits in the loop (async_wait) or,
// on a handler's thread, in poll, which the server's sweep ends by shutting
// the socket down when the peer stalls.
//
// Not safe to share: one connection uses it, one operation at a time, as it
// did Asio's ssl::stream, whose operations it offers (for async_write, write,
// and the head and body reads).

#include <poll.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include "http/transport.hpp"

namespace pellix::http::transport {

class TlsStream {
public:
    using executor_type = LoopExecutor;
    using error_code = boost::system::error_code;

    TlsStream(Socket socket, SSL_CTX* ctx);
    // Moved only before its first operation, which keeps a pointer to it.
    TlsStream(TlsStream&&) noexcept = default;
    ~TlsStream();

    executor_type get_executor() { return socket_.get_executor(); }
    Socket& next_layer() { return socket_; }

    // The server's side of the handshake, begun on the socket's own loop
    // (not the acceptor's), so each loop pays for its own connections.
    template <class Handler>
    void async_handshake(Handler&& handler) {
        asio::post(socket_.get_executor(), [this, h = std::forward<Handler>(handler)]() mutable {
            handshakeStep(std::move(h));
        });
    }

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        readStep(firstOf<asio::mutable_buffer>(buffers), std::forward<Handler>(handler), false);
    }

    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        writeStep(firstOf<asio::const_buffer>(buffers), std::forward<Handler>(handler), false);
    }

    // For handler threads: wait in poll.
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, error_code& ec) {
        const auto b = firstOf<asio::mutable_buffer>(buffers);
        for (;;) {
            std::size_t n = 0;
            Want want = read(b, n, ec);
            if (want == Want::Nothing) return n;
            waitInPoll(want);
        }
    }

    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, error_code& ec) {
        const auto b = firstOf<asio::const_buffer>(buffers);
        for (;;) {
            std::size_t n = 0;
            Want want = write(b, n, ec);
            if (want == Want::Nothing) return n;
            waitInPoll(want);
        }
    }

    enum class Want { Nothing, Read, Write };
    // For the loop's own send loop, without a trip through its queue per
    // piece: writes b now. Nothing: done, n bytes of b taken (or ec set);
    // otherwise wait for what it names and call again with the same bytes
    // (while Sending(), b may be left empty: what OpenSSL took of it is
    // still leaving).
    Want WriteNow(asio::const_buffer b, std::size_t& n, error_code& ec) { return write(b, n, ec); }
    bool Sending() const { return written_ > 0; }

    // Sends close_notify as far as the socket takes it now, so that the
    // client knows the answer is whole and keeps its session for the next
    // connection. Only after a handshake and no TLS failure.
    void NotifyClose();

private:

    template <class Buffer, class Buffers>
    static Buffer firstOf(const Buffers& buffers) {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            Buffer b(*it);
            if (b.size() > 0) return b;
        }
        return Buffer();
    }

    // One attempt each: Nothing when done (ec tells how), else what the
    // socket must become ready for.
    Want handshake(error_code& ec);
    Want read(asio::mutable_buffer b, std::size_t& n, error_code& ec);
    Want write(asio::const_buffer b, std::size_t& n, error_code& ec);
    Want outcome(int result, error_code& ec);
    void waitInPoll(Want want);
    // Sends what OpenSSL gathered: Done when nothing is left, Blocked when
    // the socket is full, Failed (ec set) when it broke.
    enum class Flush { Done, Blocked, Failed };
    Flush flush(error_code& ec);
    // Before waiting for want: the gathered bytes must leave first, or the
    // peer may wait for them while we wait for it.
    Want flushBefore(Want want, error_code& ec);

    // A result found at once is handed over through the loop, as Asio's
    // own operations do, so a caller's handler never runs inside its call.
    template <class Handler, class... Args>
    void complete(bool waited, Handler&& h, Args... args) {
        if (waited) return std::forward<Handler>(h)(args...);
        asio::post(socket_.get_executor(), boost::beast::bind_front_handler(std::forward<Handler>(h), args...));
    }

    template <class Handler>
    void handshakeStep(Handler&& h) {
        error_code ec;
        Want want = handshake(ec);
        if (want == Want::Nothing) return std::move(h)(ec);
        socket_.async_wait(want == Want::Read ? Socket::wait_read : Socket::wait_write,
                           [this, h = std::forward<Handler>(h)](const error_code& e) mutable {
                               if (e) return std::move(h)(e);
                               handshakeStep(std::move(h));
                           });
    }

    template <class Handler>
    void readStep(asio::mutable_buffer b, Handler&& h, bool waited) {
        error_code ec;
        std::size_t n = 0;
        Want want = read(b, n, ec);
        if (want == Want::Nothing) return complete(waited, std::forward<Handler>(h), ec, n);
        socket_.async_wait(want == Want::Read ? Socket::wait_read : Socket::wait_write,
                           [this, b, h = std::forward<Handler>(h)](const error_code& e) mutable {
                               if (e) return std::move(h)(e, std::size_t{0});
                               readStep(b, std::move(h), true);
                           });
    }

    template <class Handler>
    void writeStep(asio::const_buffer b, Handler&& h, bool waited) {
        error_code ec;
        std::size_t n = 0;
        Want want = write(b, n, ec);
        if (want == Want::Nothing) return complete(waited, std::forward<Handler>(h), ec, n);
        socket_.async_wait(want == Want::Read ? Socket::wait_read : Socket::wait_write,
                           [this, b, h = std::forward<Handler>(h)](const error_code& e) mutable {
                               if (e) return std::move(h)(e, std::size_t{0});
                               writeStep(b, std::move(h), true);
                           });
    }

    struct FreeSsl {
        void operator()(SSL* s) const { SSL_free(s); }
    };

public:
    // What OpenSSL's BIO of this stream reads from and writes to; at a
    // fixed address, as the BIO keeps a pointer to it.
    struct Wire {
        int fd = -1;
        std::string out;       // records gathered, not yet sent from sent on
        std::size_t sent = 0;
        bool eof = false;      // the peer ended its side
    };

private:
    Socket socket_;
    std::unique_ptr<Wire> wire_;
    std::unique_ptr<SSL, FreeSsl> ssl_;
    std::size_t written_ = 0;   // a write's bytes taken by OpenSSL, still leaving
    bool established_ = false;  // the handshake completed
    bool failed_ = false;       // a TLS failure: nothing more may be sent
};

}  // namespace pellix::http::transport
