#include "http/tls_stream.hpp"

#include <openssl/err.h>

#include <boost/asio/ssl/error.hpp>

namespace pellix::http::transport {

TlsStream::TlsStream(Socket socket, SSL_CTX* ctx) : socket_(std::move(socket)), ssl_(SSL_new(ctx)) {
    error_code ignored;
    socket_.native_non_blocking(true, ignored);
    // Without an SSL object (out of memory) every operation fails at once.
    if (ssl_) {
        SSL_set_fd(ssl_.get(), socket_.native_handle());
        SSL_set_accept_state(ssl_.get());
    }
}

TlsStream::~TlsStream() {
    // A connection that ends without a TLS failure (the client left, a time
    // limit passed) keeps its session resumable; OpenSSL would drop from
    // the cache the session of any connection freed without a shutdown.
    if (ssl_ && established_ && !failed_) SSL_set_shutdown(ssl_.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

TlsStream::Want TlsStream::outcome(int result, error_code& ec) {
    switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ:
            return Want::Read;
        case SSL_ERROR_WANT_WRITE:
            return Want::Write;
        case SSL_ERROR_ZERO_RETURN:  // close_notify
            ec = asio::error::eof;
            return Want::Nothing;
        case SSL_ERROR_SYSCALL:
            failed_ = true;
            ec = errno != 0 ? error_code(errno, boost::system::system_category())
                            : error_code(asio::ssl::error::stream_truncated);
            return Want::Nothing;
        default: {
            failed_ = true;
            const unsigned long e = ERR_peek_last_error();
            // The peer's end of the stream without close_notify, as
            // Asio's ssl::stream reported it.
            if (ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                ec = asio::ssl::error::stream_truncated;
            } else {
                ec = error_code(static_cast<int>(e), asio::error::get_ssl_category());
            }
            // Nothing of it stays behind for other code on this thread.
            ERR_clear_error();
            return Want::Nothing;
        }
    }
}

TlsStream::Want TlsStream::handshake(error_code& ec) {
    if (!ssl_) {
        ec = asio::error::no_memory;
        return Want::Nothing;
    }
    ERR_clear_error();
    errno = 0;
    const int r = SSL_do_handshake(ssl_.get());
    if (r == 1) {
        established_ = true;
        return Want::Nothing;
    }
    return outcome(r, ec);
}

TlsStream::Want TlsStream::read(asio::mutable_buffer b, std::size_t& n, error_code& ec) {
    if (!ssl_ || failed_) {
        ec = asio::error::broken_pipe;
        return Want::Nothing;
    }
    if (b.size() == 0) return Want::Nothing;
    ERR_clear_error();
    errno = 0;
    if (SSL_read_ex(ssl_.get(), b.data(), b.size(), &n) == 1) return Want::Nothing;
    n = 0;
    return outcome(0, ec);
}

TlsStream::Want TlsStream::write(asio::const_buffer b, std::size_t& n, error_code& ec) {
    if (!ssl_ || failed_) {
        ec = asio::error::broken_pipe;
        return Want::Nothing;
    }
    if (b.size() == 0) return Want::Nothing;
    ERR_clear_error();
    errno = 0;
    if (SSL_write_ex(ssl_.get(), b.data(), b.size(), &n) == 1) return Want::Nothing;
    n = 0;
    return outcome(0, ec);
}

void TlsStream::waitInPoll(Want want) {
    pollfd pfd{socket_.native_handle(), static_cast<short>(want == Want::Read ? POLLIN : POLLOUT), 0};
    while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
    }
}

void TlsStream::NotifyClose() {
    if (!ssl_ || !established_ || failed_) return;
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
}

}  // namespace pellix::http::transport
