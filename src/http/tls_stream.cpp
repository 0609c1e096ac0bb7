#include "http/tls_stream.hpp"

#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>

#include <boost/asio/ssl/error.hpp>

namespace pellix::http::transport {

namespace {

using Wire = TlsStream::Wire;

Wire* wireOf(BIO* b) { return static_cast<Wire*>(BIO_get_data(b)); }

int wireRead(BIO* b, char* buf, int len) {
    BIO_clear_retry_flags(b);
    Wire* w = wireOf(b);
    const ssize_t n = ::recv(w->fd, buf, static_cast<std::size_t>(len), 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
        w->eof = true;
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(b);
    return -1;
}

// Records are only gathered here; TlsStream::flush sends them.
int wireWrite(BIO* b, const char* data, int len) {
    BIO_clear_retry_flags(b);
    wireOf(b)->out.append(data, static_cast<std::size_t>(len));
    return len;
}

long wireCtrl(BIO* b, int cmd, long, void*) {
    switch (cmd) {
        case BIO_CTRL_FLUSH:  // the stream sends before it waits
            return 1;
        case BIO_CTRL_EOF:  // tells the peer's end from a failed read
            return wireOf(b)->eof ? 1 : 0;
        default:
            return 0;
    }
}

int wireCreate(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

int wireDestroy(BIO*) { return 1; }  // the Wire belongs to its stream

BIO_METHOD* wireMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pellix tls wire");
        BIO_meth_set_read(m, wireRead);
        BIO_meth_set_write(m, wireWrite);
        BIO_meth_set_ctrl(m, wireCtrl);
        BIO_meth_set_create(m, wireCreate);
        BIO_meth_set_destroy(m, wireDestroy);
        return m;
    }();
    return method;
}

}  // namespace

TlsStream::TlsStream(Socket socket, SSL_CTX* ctx)
    : socket_(std::move(socket)), wire_(std::make_unique<Wire>()), ssl_(SSL_new(ctx)) {
    error_code ignored;
    socket_.native_non_blocking(true, ignored);
    wire_->fd = socket_.native_handle();
    BIO* bio = ssl_ ? BIO_new(wireMethod()) : nullptr;
    // Without an SSL object or its BIO (out of memory) every operation
    // fails at once.
    if (bio == nullptr) {
        ssl_.reset();
        return;
    }
    BIO_set_data(bio, wire_.get());
    SSL_set_bio(ssl_.get(), bio, bio);  // one reference for both directions
    SSL_set_accept_state(ssl_.get());
}

TlsStream::~TlsStream() {
    // A connection that ends without a TLS failure (the client left, a time
    // limit passed) keeps its session resumable; OpenSSL would drop from
    // the cache the session of any connection freed without a shutdown.
    if (ssl_ && established_ && !failed_) SSL_set_shutdown(ssl_.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

TlsStream::Flush TlsStream::flush(error_code& ec) {
    Wire& w = *wire_;
    while (w.sent < w.out.size()) {
        const ssize_t n = ::send(w.fd, w.out.data() + w.sent, w.out.size() - w.sent, MSG_NOSIGNAL);
        if (n > 0) {
            w.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Flush::Blocked;
        failed_ = true;
        ec = error_code(n < 0 ? errno : EPIPE, boost::system::system_category());
        return Flush::Failed;
    }
    // The room stays for the next piece of a long answer; a connection that
    // waits for its peer gives it back (flushBefore).
    w.out.clear();
    w.sent = 0;
    return Flush::Done;
}

TlsStream::Want TlsStream::flushBefore(Want want, error_code& ec) {
    switch (flush(ec)) {
        case Flush::Done:
            // Waiting for the peer's bytes: an idle connection holds no
            // buffer of gathered records.
            if (want == Want::Read) std::string().swap(wire_->out);
            return want;
        case Flush::Blocked:
            return Want::Write;
        case Flush::Failed:
            return Want::Nothing;
    }
    return want;
}

TlsStream::Want TlsStream::outcome(int result, error_code& ec) {
    switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ:
            return flushBefore(Want::Read, ec);
        case SSL_ERROR_WANT_WRITE:  // not from this BIO, which takes every write
            return flushBefore(Want::Write, ec);
        case SSL_ERROR_ZERO_RETURN:  // close_notify
            ec = asio::error::eof;
            return Want::Nothing;
        case SSL_ERROR_SYSCALL:
            failed_ = true;
            ec = errno != 0 ? error_code(errno, boost::system::system_category())
                            : error_code(asio::ssl::error::stream_truncated);
            break;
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
            break;
        }
    }
    // Nothing of it stays behind for other code on this thread; the alert
    // OpenSSL may have written goes out if the socket takes it now.
    ERR_clear_error();
    error_code ignored;
    flush(ignored);
    return Want::Nothing;
}

TlsStream::Want TlsStream::handshake(error_code& ec) {
    if (!ssl_) {
        ec = asio::error::no_memory;
        return Want::Nothing;
    }
    ERR_clear_error();
    errno = 0;
    const int r = SSL_do_handshake(ssl_.get());
    if (r != 1) return outcome(r, ec);
    established_ = true;
    // The last flight may stay gathered: the session tickets leave with the
    // first answer, or before the first wait for a request.
    return Want::Nothing;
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
    if (written_ == 0) {
        if (b.size() == 0) return Want::Nothing;
        ERR_clear_error();
        errno = 0;
        // Gathered whole: the BIO takes every record, each up to 16 KiB of
        // data and less than 64 bytes of framing.
        wire_->out.reserve(wire_->out.size() + b.size() + (b.size() / 16384 + 1) * 64);
        if (SSL_write_ex(ssl_.get(), b.data(), b.size(), &written_) != 1) {
            written_ = 0;
            return outcome(0, ec);
        }
    }
    // The bytes count as written once they have left.
    switch (flush(ec)) {
        case Flush::Done:
            n = std::exchange(written_, 0);
            return Want::Nothing;
        case Flush::Blocked:
            return Want::Write;
        case Flush::Failed:
            written_ = 0;
            return Want::Nothing;
    }
    return Want::Nothing;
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
    error_code ignored;
    flush(ignored);
}

}  // namespace pellix::http::transport
