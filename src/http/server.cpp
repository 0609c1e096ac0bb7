// The transport: every Beast and Asio template of the program lives in this
// file, so handler code compiles without them.
//
// I/O model: one event loop per core, each run by a thread of its own,
// takes the connections dealt to it, runs their TLS handshakes and reads
// request heads asynchronously. A complete head is served right on the
// thread that read it: the handler reads the body and
// writes the answer synchronously and may block on the database, the disk or
// remote calls, so the thread counts as busy meanwhile and the loop gains a
// thread when all of its threads are busy (see LoopThreads). When the answer
// is done the next head is read asynchronously again, so an idle keep-alive
// connection costs a small buffer and no thread, and a request costs no
// hand-off between threads.

#include "http/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "http/status.hpp"
#include "http/loop_threads.hpp"

namespace pellix::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
// Sockets bound to their loop's own executor type: the type-erased default
// executor costs a few allocations and indirect calls on every operation.
using LoopExecutor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, LoopExecutor>;

constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// Body bytes held back before the head goes out, so that short answers get a
// Content-Length and leave in one write.
constexpr std::size_t kHoldBack = 16 * 1024;
// Bytes gathered before a write; larger pieces go out directly.
constexpr std::size_t kCoalesce = 64 * 1024;
// Unread request body the server still reads away to keep a connection.
constexpr std::uint64_t kDrainLimit = 256 * 1024;
constexpr std::size_t kBodyBuffer = 64 * 1024;
// Idle buffers above this size are given back between requests.
constexpr std::size_t kIdleBuffer = 4096;
constexpr std::size_t kFileChunk = 256 * 1024;
// Per-thread answer buffers larger than this are given back after a request.
constexpr std::size_t kKeptAnswerBuffer = 1 << 20;

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string netErrorText(std::string_view op, const error_code& ec) {
    return std::string(op) + ": " + lower(ec.message());
}

std::string endpointText(const tcp::endpoint& ep) {
    asio::ip::address a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(ep.port());
    return a.to_string() + ":" + std::to_string(ep.port());
}

// The Date header, formatted once per second per thread.
std::string_view httpDate() {
    thread_local std::time_t last = 0;
    thread_local char text[40];
    std::time_t now = std::time(nullptr);
    if (now != last) {
        last = now;
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    }
    return text;
}

bool validPercentEncoding(std::string_view s) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

// Header values must not end the line early: CR and LF become blanks.
void appendHeaderValue(std::string& out, std::string_view v) {
    const std::size_t start = out.size();
    out.append(v);
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
    }
}

bool validHeaderName(std::string_view n) {
    if (n.empty()) return false;
    for (unsigned char c : n) {
        if (c <= ' ' || c >= 127 || c == ':') return false;
    }
    return true;
}

std::string plainError(int status, bool http10) {
    std::string text = std::to_string(status) + " " + std::string(StatusText(status));
    return std::string(http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(status) + " " +
           std::string(StatusText(status)) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
}

// Splits the request target into raw path and raw query; false when the
// target is not a form a server accepts.
bool splitTarget(std::string_view method, std::string_view target, std::string& rawPath, std::string& rawQuery) {
    std::string_view t = target;
    if (t == "*") {
        rawPath = "*";
        return true;
    }
    if (!t.empty() && t[0] != '/') {
        auto startsWithI = [&](std::string_view p) { return t.size() >= p.size() && IEquals(t.substr(0, p.size()), p); };
        if (startsWithI("http://") || startsWithI("https://")) {
            std::size_t authority = t.find("://") + 3;
            std::size_t slash = t.find_first_of("/?", authority);
            t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
            if (!t.empty() && t[0] == '?') {
                rawPath = "/";
                rawQuery = std::string(t.substr(1));
                return true;
            }
        } else if (method == "CONNECT") {
            // authority-form: no path at all; no route can match it.
            return true;
        } else {
            return false;
        }
    }
    std::size_t q = t.find('?');
    rawPath = std::string(t.substr(0, q));
    if (q != std::string_view::npos) rawQuery = std::string(t.substr(q + 1));
    return true;
}

class ServerCore;

// What the server keeps of every open connection, so Stop() can break them.
class ConnBase {
public:
    explicit ConnBase(int fd) : fd_(fd) {}
    virtual ~ConnBase() = default;
    void ForceClose() const { ::shutdown(fd_, SHUT_RDWR); }

protected:
    int fd_;
};

class ServerCore {
public:
    ServerCore(ServeFunc serve, std::vector<std::unique_ptr<asio::io_context>>& loops, std::size_t maxThreads)
        : serve(std::move(serve)),
          threads(
              loops.size(),
              [&loops](std::size_t i, std::chrono::milliseconds limit, bool one) {
                  asio::io_context& ioc = *loops[i];
                  LoopThreads::Ran ran;
                  ran.handlers = one ? ioc.run_one_for(limit) : ioc.run();
                  ran.stopped = ioc.stopped();
                  return ran;
              },
              maxThreads) {}

    void Register(ConnBase* c) {
        std::lock_guard lock(mu_);
        conns_.insert(c);
        if (stopping_) c->ForceClose();
    }
    void Unregister(ConnBase* c) {
        std::lock_guard lock(mu_);
        conns_.erase(c);
    }
    std::size_t Count() {
        std::lock_guard lock(mu_);
        return conns_.size();
    }
    void CloseAll() {
        std::lock_guard lock(mu_);
        stopping_ = true;
        for (ConnBase* c : conns_) c->ForceClose();
    }

    ServeFunc serve;
    LoopThreads threads;

private:
    std::mutex mu_;
    std::unordered_set<ConnBase*> conns_;
    bool stopping_ = false;
};

template <class Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, Socket>;

template <class Stream>
class Conn final : public ConnBase, public std::enable_shared_from_this<Conn<Stream>> {
public:
    Conn(ServerCore& core, Stream stream, int fd, std::string remote)
        : ConnBase(fd), core_(core), stream_(std::move(stream)), remote_(std::move(remote)) {
        core_.Register(this);
    }
    ~Conn() override { core_.Unregister(this); }

    void Start() {
        if constexpr (kIsTls<Stream>) {
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](const error_code& ec) {
                                        if (!ec) self->readHead();
                                    });
        } else {
            readHead();
        }
    }

private:
    using Parser = bhttp::request_parser<bhttp::buffer_body>;
    class Body;
    class Writer;

    Socket& socket() {
        if constexpr (kIsTls<Stream>) {
            return stream_.next_layer();
        } else {
            return stream_;
        }
    }

    // ---- event-loop side ----

    void readHead() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // No limit on uploads. (Beast 1.74 compares lengths against an empty
        // optional wrongly, so "none" would refuse every body.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        bhttp::async_read_header(stream_, buf_, *parser_,
                                 [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                                     self->onHead(ec);
                                 });
    }

    void onHead(error_code ec) {
        // With body bytes already buffered, the parser asks for a body
        // buffer right after the head; the handler gives it one later.
        if (ec == bhttp::error::need_buffer && parser_->is_header_done()) ec = {};
        if (ec) {
            // A peer that goes away between or inside heads is no error of
            // ours; garbage and oversized heads are answered before closing.
            if (ec == bhttp::error::header_limit) return failAndClose(431);
            if (ec.category() == error_code(bhttp::error::end_of_stream).category() &&
                ec != bhttp::error::end_of_stream &&
                ec != bhttp::error::partial_message) {
                return failAndClose(400);
            }
            return;
        }
        LoopThreads::Busy busy;
        try {
            serve();
        } catch (...) {
            // Out of memory while building the request: drop this
            // connection only.
        }
    }

    void failAndClose(int status) {
        auto text = std::make_shared<std::string>(plainError(status, false));
        asio::async_write(stream_, asio::buffer(*text),
                          [self = this->shared_from_this(), text](const error_code& ec, std::size_t) {
                              if (!ec) self->lingerClose();
                          });
    }

    // Closing right after an answer while request bytes are still unread
    // makes the kernel send a reset that can destroy the answer in flight;
    // so stop sending, read what is left for a moment, then close.
    // The timer and the reads race on several loop threads; one strand
    // keeps them from touching the socket at the same time.
    void lingerClose() {
        error_code ignored;
        socket().shutdown(Socket::shutdown_send, ignored);
        linger_ = std::make_unique<Linger>(socket().get_executor());
        linger_->timer.expires_after(std::chrono::seconds(2));
        linger_->timer.async_wait(asio::bind_executor(linger_->strand, [self = this->shared_from_this()](const error_code& ec) {
            if (!ec) {
                error_code e;
                self->socket().close(e);
            }
        }));
        lingerRead();
    }

    void lingerRead() {
        socket().async_read_some(
            asio::buffer(linger_->scratch),
            asio::bind_executor(linger_->strand, [self = this->shared_from_this()](const error_code& ec, std::size_t n) {
                self->linger_->read += n;
                if (ec || self->linger_->read > kDrainLimit) {
                    error_code e;
                    self->linger_->timer.cancel();
                    self->socket().close(e);
                    return;
                }
                self->lingerRead();
            }));
    }

    // ---- worker side ----

    int buildRequest(Request& req);
    void serve();
    void finishExchange(bool keepAlive, Body& body);
    void nextOrClose(bool keepAlive);

    // Synchronous write of everything in the buffers; the error text is what
    // a handler would see.
    template <class Buffers>
    Result<void> writeAll(const Buffers& b) {
        error_code ec;
        asio::write(stream_, b, ec);
        if (ec) return Fail(netErrorText("write", ec));
        return {};
    }

    ServerCore& core_;
    Stream stream_;
    beast::flat_buffer buf_;
    std::optional<Parser> parser_;
    std::string remote_;
    struct Linger {
        explicit Linger(const LoopExecutor& ex) : strand(asio::make_strand(ex)), timer(ex) {}
        asio::strand<LoopExecutor> strand;
        asio::steady_timer timer;
        std::array<char, 4096> scratch;
        std::uint64_t read = 0;
    };
    // Only a closing connection needs one; held inline it would add its
    // scratch buffer to every idle connection.
    std::unique_ptr<Linger> linger_;
};

// ---- request body ----

template <class Stream>
class Conn<Stream>::Body final : public BodyReader {
public:
    Body(Conn& c, bool expectContinue) : c_(c), expectContinue_(expectContinue) {}

    Result<std::size_t> Read(char* buf, std::size_t n) override {
        Parser& p = *c_.parser_;
        if (p.is_done() || n == 0) return std::size_t{0};
        if (failed_) return Fail(*failed_);
        if (expectContinue_ && !continueSent_) {
            continueSent_ = true;
            if (!answerStarted) {
                static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                if (auto r = c_.writeAll(asio::buffer(kContinue.data(), kContinue.size())); !r) {
                    failed_ = r.error().text;
                    return Fail(*failed_);
                }
            }
        }
        if (c_.buf_.capacity() < kBodyBuffer) c_.buf_.reserve(kBodyBuffer);
        auto& body = p.get().body();
        for (;;) {
            body.data = buf;
            body.size = n;
            body.more = true;
            error_code ec;
            bhttp::read_some(c_.stream_, c_.buf_, p, ec);
            std::size_t got = n - body.size;
            body.data = nullptr;
            body.size = 0;
            if (ec == bhttp::error::need_buffer) ec = {};
            if (ec) {
                failed_ = netErrorText("read", ec);
                return Fail(*failed_);
            }
            if (got > 0 || p.is_done()) return got;
        }
    }

    bool Failed() const { return failed_.has_value(); }
    bool ContinuePending() const { return expectContinue_ && !continueSent_; }

    bool answerStarted = false;  // once the head is out, 100 Continue is moot

private:
    Conn& c_;
    bool expectContinue_;
    bool continueSent_ = false;
    std::optional<std::string> failed_;
};

// ---- response ----

// The answer's outgoing bytes and its held-back body. A handler writes its
// answer on the thread it runs on and one thread serves one request at a
// time, so each thread reuses one pair instead of allocating them anew.
struct AnswerBuffers {
    std::string out;
    std::string held;

    static AnswerBuffers& ForThisThread() {
        thread_local AnswerBuffers buffers;
        buffers.out.clear();
        buffers.held.clear();
        return buffers;
    }
    void Trim() {
        for (std::string* b : {&out, &held}) {
            if (b->capacity() > kKeptAnswerBuffer) std::string().swap(*b);
        }
    }
};

template <class Stream>
class Conn<Stream>::Writer final : public ResponseWriter {
public:
    Writer(Conn& c, const Request& req, Body& body, bool keepAlive)
        : c_(c),
          body_(body),
          isHead_(req.method == "HEAD"),
          http10_(req.versionMinor == 0),
          keepAlive_(keepAlive),
          buffers_(AnswerBuffers::ForThisThread()) {}
    ~Writer() override { buffers_.Trim(); }

    int Status() const override { return status_; }
    void SetStatus(int status) override {
        if (!headWritten_) status_ = status;
    }
    Headers& Header() override { return h_; }
    bool HeadWritten() const override { return headWritten_; }
    std::uint64_t BytesWritten() const override { return written_; }

    Result<void> WriteHead() override {
        if (failed_) return Fail(*failed_);
        if (!headWritten_) commit(false);
        return flush({});
    }

    Result<void> Write(std::string_view data) override {
        if (failed_) return Fail(*failed_);
        if (data.empty()) return {};
        if (!headWritten_) {
            if (!BodyAllowedForStatus(status_) && !isHead_) {
                return Fail("http: request method or response status code does not allow body");
            }
            if (held_.empty() && data.size() >= kHoldBack && !isHead_) {
                // A big first piece goes out right behind the head, uncopied.
                commit(false);
            } else {
                written_ += data.size();
                if (isHead_) return {};
                held_.append(data);
                if (held_.size() < kHoldBack) return {};
                commit(false);
                return flush({});
            }
        }
        if (!sendsBody_) {
            written_ += data.size();
            return {};
        }
        if (declared_ && written_ + data.size() > *declared_) {
            return Fail("http: wrote more than the declared Content-Length");
        }
        written_ += data.size();
        return appendBody(data);
    }

    Result<void> SendFile(int fd, std::uint64_t offset, std::uint64_t length) override {
        if (failed_) return Fail(*failed_);
        if (!headWritten_) commit(false);
        if (!sendsBody_) {
            written_ += length;
            return {};
        }
        if (declared_ && written_ + length > *declared_) {
            return Fail("http: wrote more than the declared Content-Length");
        }
        if (length == 0) return {};
        if (chunked_) appendChunkHeader(length);
        // The head goes out on its own first. Holding it back with MSG_MORE
        // for the file's first bytes costs the kernel far more than the
        // extra segment (about three times the system time per 64 KiB range).
        if (auto r = flush({}); !r) return r;
        Result<void> r = sendFile(fd, offset, length);
        if (!r) return fail(r.error().text);
        if (chunked_) out_.append("\r\n");
        return {};
    }

    Result<void> Flush() override {
        if (failed_) return Fail(*failed_);
        if (!headWritten_) commit(false);
        return flush({});
    }

    void CloseAfterResponse() override { close_ = true; }

    // Completes the answer after the handler returned; false when the
    // connection cannot carry another request.
    bool Finish() {
        if (failed_) return false;
        if (!headWritten_) commit(true);
        if (chunked_) out_.append("0\r\n\r\n");
        if (declared_ && sendsBody_ && written_ < *declared_) {
            // The handler promised more than it wrote: the framing is broken.
            close_ = true;
        }
        if (!flush({})) return false;
        return !close_;
    }

    bool Failed() const { return failed_.has_value(); }

private:
    Result<void> fail(std::string text) {
        failed_ = std::move(text);
        return Fail(*failed_);
    }

    void commit(bool final) {
        headWritten_ = true;
        body_.answerStarted = true;
        if (status_ < 100 || status_ > 999) status_ = 500;
        bool bodyAllowed = BodyAllowedForStatus(status_);
        sendsBody_ = bodyAllowed && !isHead_;

        // Framing is the server's business.
        h_.Remove("Transfer-Encoding");
        if (auto cl = h_.Get("Content-Length")) {
            std::uint64_t v = 0;
            auto [end, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), v);
            if (ec == std::errc() && end == cl->data() + cl->size() && !cl->empty()) {
                declared_ = v;
            } else {
                h_.Remove("Content-Length");
            }
        }
        // Tell the client now when the connection cannot carry another
        // request: a body it still waits to send, or too much left unread.
        if (Parser& p = *c_.parser_; !p.is_done()) {
            auto remaining = p.content_length_remaining();
            if (body_.ContinuePending() || (remaining && *remaining > kDrainLimit)) close_ = true;
        }
        if ((status_ >= 100 && status_ < 200) || status_ == 204) {
            h_.Remove("Content-Length");
            declared_.reset();
        } else if (!declared_ && bodyAllowed) {
            if (final) {
                if (!(isHead_ && written_ == 0)) {
                    h_.Set("Content-Length", std::to_string(written_));
                    declared_ = written_;
                }
            } else if (!isHead_) {
                if (http10_) {
                    close_ = true;  // the end of the body is the end of the connection
                } else {
                    chunked_ = true;
                    h_.Set("Transfer-Encoding", "chunked");
                }
            }
        }
        if (auto conn = h_.Get("Connection"); conn && IEquals(*conn, "close")) close_ = true;
        if (!keepAlive_) close_ = true;
        if (close_) {
            h_.Set("Connection", "close");
        } else if (http10_) {
            h_.Set("Connection", "keep-alive");
        }
        if (!h_.Has("Date")) h_.Add("Date", httpDate());

        out_.reserve(512);
        char code[4];
        std::to_chars(code, code + sizeof code, status_);
        out_.append("HTTP/1.1 ").append(code, 3).append(" ").append(StatusText(status_));
        out_.append("\r\n");
        for (const auto& [name, value] : h_.Fields()) {
            if (!validHeaderName(name)) continue;
            out_.append(name).append(": ");
            appendHeaderValue(out_, value);
            out_.append("\r\n");
        }
        out_.append("\r\n");

        if (!held_.empty()) {
            if (!sendsBody_) {
                held_.clear();
                return;
            }
            if (declared_ && held_.size() > *declared_) held_.resize(*declared_);
            // A whole answer leaves as head plus held body in one gathered
            // write, without copying the body behind the head.
            if (final && !chunked_) return;
            if (chunked_) appendChunkHeader(held_.size());
            out_.append(held_);
            if (chunked_) out_.append("\r\n");
            held_.clear();
        }
    }

    void appendChunkHeader(std::uint64_t n) {
        char hex[20];
        auto [end, ec] = std::to_chars(hex, hex + sizeof hex, n, 16);
        (void)ec;
        out_.append(hex, end).append("\r\n");
    }

    Result<void> appendBody(std::string_view data) {
        if (chunked_) appendChunkHeader(data.size());
        if (out_.size() + data.size() <= kCoalesce) {
            out_.append(data);
            if (chunked_) out_.append("\r\n");
            return {};
        }
        if (auto r = flush(data); !r) return r;
        if (chunked_) out_.append("\r\n");
        return {};
    }

    // Sends out_, then a whole answer's held body (see commit), then extra.
    Result<void> flush(std::string_view extra) {
        if (out_.empty() && held_.empty() && extra.empty()) return {};
        Result<void> r;
        if constexpr (kIsTls<Stream>) {
            // Every buffer becomes its own TLS record; join small ones.
            out_.append(held_);
            held_.clear();
            if (!extra.empty() && out_.size() + extra.size() <= kCoalesce) {
                out_.append(extra);
                extra = {};
            }
            r = c_.writeAll(asio::buffer(out_));
            if (r && !extra.empty()) r = c_.writeAll(asio::buffer(extra.data(), extra.size()));
        } else {
            std::array<asio::const_buffer, 3> b{asio::buffer(out_), asio::buffer(held_),
                                                asio::buffer(extra.data(), extra.size())};
            r = c_.writeAll(b);
            held_.clear();
        }
        out_.clear();
        if (!r) return fail(r.error().text);
        return {};
    }

    static void waitWritable(int sock) {
        pollfd pfd{sock, POLLOUT, 0};
        while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
        }
    }

    Result<void> sendFile(int fd, std::uint64_t offset, std::uint64_t length) {
        if constexpr (kIsTls<Stream>) {
            std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, kFileChunk)));
            while (length > 0) {
                std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size()));
                ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(offset));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return Fail(netErrorText("read", error_code(errno, boost::system::system_category())));
                if (n == 0) return Fail("unexpected EOF");
                if (auto r = c_.writeAll(asio::buffer(chunk.data(), static_cast<std::size_t>(n))); !r) return r;
                offset += static_cast<std::uint64_t>(n);
                length -= static_cast<std::uint64_t>(n);
                written_ += static_cast<std::uint64_t>(n);
            }
            return {};
        } else {
            int sock = c_.socket().native_handle();
            off_t off = static_cast<off_t>(offset);
            while (length > 0) {
                std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
                ssize_t n = ::sendfile(sock, fd, &off, want);
                if (n > 0) {
                    length -= static_cast<std::uint64_t>(n);
                    written_ += static_cast<std::uint64_t>(n);
                    continue;
                }
                if (n == 0) return Fail("unexpected EOF");
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {
                    waitWritable(sock);
                    continue;
                }
                return Fail(netErrorText("write", error_code(errno, boost::system::system_category())));
            }
            return {};
        }
    }

    Conn& c_;
    Body& body_;
    const bool isHead_;
    const bool http10_;
    const bool keepAlive_;

    int status_ = 200;
    Headers h_;
    bool headWritten_ = false;
    bool sendsBody_ = false;
    bool chunked_ = false;
    bool close_ = false;
    std::optional<std::uint64_t> declared_;
    std::uint64_t written_ = 0;
    AnswerBuffers& buffers_;
    std::string& held_ = buffers_.held;
    std::string& out_ = buffers_.out;
    std::optional<std::string> failed_;
};

// Fills req from the parsed head; a non-zero result is the status of the
// refusal.
template <class Stream>
int Conn<Stream>::buildRequest(Request& req) {
    auto& msg = parser_->get();
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    req.versionMajor = static_cast<int>(msg.version() / 10);
    req.versionMinor = static_cast<int>(msg.version() % 10);
    req.remoteAddr = remote_;
    req.tls = kIsTls<Stream>;
    int hosts = 0;
    for (const auto& f : msg) {
        req.headers.Add(f.name_string(), f.value());
        if (IEquals(f.name_string(), "Host")) ++hosts;
    }
    // (The parser admits only HTTP/1.0 and 1.1.)
    if (hosts > 1 || (hosts == 0 && req.versionMinor >= 1)) return 400;
    if (!splitTarget(req.method, req.target, req.rawPath, req.rawQuery) || !validPercentEncoding(req.rawPath)) {
        return 400;
    }
    req.path = PercentDecode(req.rawPath);
    return 0;
}

template <class Writer>
void serveGuarded(const ServeFunc& serve, Request& req, Writer& w) {
    try {
        serve(req, w);
    } catch (...) {
        // Recovery middleware normally turns failures into answers; this
        // is the last line, for a chain without it.
        if (!w.HeadWritten()) {
            w.SetStatus(500);
            w.Header().Clear();
            w.Header().Set("Content-Length", "0");
        } else {
            w.CloseAfterResponse();
        }
    }
}

template <class Stream>
void Conn<Stream>::serve() {
    Request req;
    if (int bad = buildRequest(req); bad != 0) {
        std::string text = plainError(bad, false);
        if (writeAll(asio::buffer(text))) lingerClose();
        return;
    }
    auto expect = req.headers.Get("Expect");
    Body body(*this, req.versionMinor >= 1 && expect && IEquals(*expect, "100-continue"));
    req.body = &body;
    Writer w(*this, req, body, parser_->get().keep_alive());
    serveGuarded(core_.serve, req, w);
    finishExchange(w.Finish(), body);
}

template <class Stream>
void Conn<Stream>::finishExchange(bool keepAlive, Body& body) {
    if (keepAlive && !parser_->is_done()) {
        // The handler left body bytes unread. A client still waiting for
        // 100 Continue never sends them; a large rest is not worth reading.
        keepAlive = !body.ContinuePending() && !body.Failed();
        if (keepAlive) {
            auto remaining = parser_->content_length_remaining();
            if (remaining && *remaining > kDrainLimit) keepAlive = false;
        }
        std::array<char, 8192> scratch;
        std::uint64_t drained = 0;
        while (keepAlive && !parser_->is_done()) {
            auto n = body.Read(scratch.data(), scratch.size());
            if (!n || drained > kDrainLimit) keepAlive = false;
            else drained += *n;
        }
    }
    nextOrClose(keepAlive);
}

template <class Stream>
void Conn<Stream>::nextOrClose(bool keepAlive) {
    if (!keepAlive || !parser_->keep_alive()) return lingerClose();
    parser_.reset();
    if (buf_.size() == 0 && buf_.capacity() > kIdleBuffer) buf_.shrink_to_fit();
    readHead();
}

// ---- listening ----

Result<tcp::endpoint> resolveListenAddress(const std::string& address) {
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return Fail("listen tcp " + address + ": address " + address + ": missing port in address");
    std::string host = address.substr(0, colon);
    std::string portText = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return Fail("listen tcp " + address + ": address " + address + ": too many colons in address");
    }
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535) {
        return Fail("listen tcp: address " + portText + ": invalid port");
    }
    if (host.empty()) return tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port));
    error_code aec;
    auto addr = asio::ip::make_address(host, aec);
    if (!aec) return tcp::endpoint(addr, static_cast<unsigned short>(port));
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve(host, portText, aec);
    if (aec || results.empty()) {
        return Fail("listen tcp " + address + ": lookup " + host + ": " + lower(aec ? aec.message() : "no such host"));
    }
    return results.begin()->endpoint();
}

}  // namespace

// ---- the server ----

struct Server::Impl {
    Impl(ServerOptions o, ServeFunc serve)
        : options(std::move(o)),
          loops(makeLoops(options)),
          core(std::move(serve), loops, options.maxThreads == 0 ? 4096 : options.maxThreads),
          acceptStrand(std::in_place, asio::make_strand(*loops[0])) {}

    static std::vector<std::unique_ptr<asio::io_context>> makeLoops(const ServerOptions& o) {
        const unsigned n = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::unique_ptr<asio::io_context>> loops;
        for (unsigned i = 0; i < n; ++i) loops.push_back(std::make_unique<asio::io_context>());
        return loops;
    }

    ServerOptions options;
    // One event loop per core; connections are dealt out in turn.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::size_t nextLoop = 0;
    ServerCore core;
    // The acceptor and its retry timer are used from whichever loop thread
    // runs their callbacks; the strand keeps those one at a time.
    std::optional<asio::strand<asio::io_context::executor_type>> acceptStrand;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    bool running = false;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::ssl::context> ssl;
    std::unique_ptr<asio::steady_timer> acceptRetry;

    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    bool stopped = false;

    Result<void> loadTls() {
        auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        SSL_CTX_set_mode(ctx->native_handle(), SSL_MODE_RELEASE_BUFFERS);
        for (const std::string* f : {&options.certFile, &options.keyFile}) {
            int fd = ::open(f->c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return Fail("open " + *f + ": " + lower(std::strerror(errno)));
            ::close(fd);
        }
        error_code ec;
        ctx->use_certificate_chain_file(options.certFile, ec);
        if (ec) return Fail("tls: failed to load certificate " + options.certFile + ": " + ec.message());
        ctx->use_private_key_file(options.keyFile, asio::ssl::context::pem, ec);
        if (ec) return Fail("tls: failed to load private key " + options.keyFile + ": " + ec.message());
        if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
            return Fail("tls: private key does not match public key");
        }
        ssl = std::move(ctx);
        return {};
    }

    asio::io_context& nextLoopInTurn() { return *loops[nextLoop++ % loops.size()]; }

    void accept() {
        acceptor->async_accept(nextLoopInTurn(), [this](const error_code& ec, Socket sock) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors and the like: try again shortly rather
                // than spin or give up serving.
                acceptRetry->expires_after(std::chrono::milliseconds(50));
                acceptRetry->async_wait([this](const error_code& e) {
                    if (!e) accept();
                });
                return;
            }
            onAccept(std::move(sock));
            acceptWaiting();
            accept();
        });
    }

    // Takes the connections already waiting in the backlog. One accept per
    // completion would take a burst of new connections one per trip through
    // the loop's queue, each behind every request ready at the time, so the
    // last of them would wait for seconds while the first are served again
    // and again. The bound keeps a flood from holding the loop.
    void acceptWaiting() {
        constexpr int kAcceptBurst = 128;
        error_code ec;
        acceptor->non_blocking(true, ec);
        if (ec) return;
        for (int i = 0; i < kAcceptBurst; ++i) {
            Socket sock(*loops[nextLoop % loops.size()]);
            acceptor->accept(sock, ec);
            if (ec) return;  // nothing waiting, or a failure the next async accept reports
            ++nextLoop;
            onAccept(std::move(sock));
        }
    }

    void onAccept(Socket sock) {
        error_code ec;
        sock.set_option(tcp::no_delay(true), ec);
        auto remote = sock.remote_endpoint(ec);
        if (ec) return;
        int fd = sock.native_handle();
        if (ssl) {
            auto c = std::make_shared<Conn<asio::ssl::stream<Socket>>>(
                core, asio::ssl::stream<Socket>(std::move(sock), *ssl), fd, endpointText(remote));
            c->Start();
        } else {
            auto c = std::make_shared<Conn<Socket>>(core, std::move(sock), fd, endpointText(remote));
            c->Start();
        }
    }
};

Server::Server(ServerOptions options, ServeFunc serve)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(serve))) {}

Server::~Server() { Stop(); }

Result<std::uint16_t> Server::Start() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.mu);
        if (s.started) return Fail("server already started");
        s.started = true;
    }
    // A peer that closes early must cost an error code, not the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto endpoint = resolveListenAddress(s.options.address);
    if (!endpoint) return Fail(endpoint.error());

    for (auto& loop : s.loops) s.guards.push_back(asio::make_work_guard(*loop));
    error_code ec;
    s.acceptor = std::make_unique<tcp::acceptor>(*s.acceptStrand);
    std::string where = "listen tcp " + s.options.address + ": ";
    s.acceptor->open(endpoint->protocol(), ec);
    if (ec) return Fail(where + "socket: " + lower(ec.message()));
    s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (endpoint->address().is_v6() && endpoint->address().is_unspecified()) {
        s.acceptor->set_option(asio::ip::v6_only(false), ec);
    }
    s.acceptor->bind(*endpoint, ec);
    if (ec) return Fail(where + "bind: " + lower(ec.message()));
    s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Fail(where + "listen: " + lower(ec.message()));
    std::uint16_t port = s.acceptor->local_endpoint(ec).port();

    if (s.options.tls) {
        if (auto r = s.loadTls(); !r) return Fail(r.error());
    }

    s.acceptRetry = std::make_unique<asio::steady_timer>(*s.acceptStrand);
    asio::post(*s.acceptStrand, [&s] { s.accept(); });
    s.core.threads.Start();
    s.running = true;
    return port;
}

Result<void> Server::Wait() {
    Impl& s = *impl_;
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return s.stopped; });
    return {};
}

void Server::Stop() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.mu);
        if (s.stopped) return;
        s.stopped = true;
    }
    if (s.running) {
        std::promise<void> closed;
        asio::post(*s.acceptStrand, [&] {
            error_code ec;
            s.acceptor->close(ec);
            if (s.acceptRetry) s.acceptRetry->cancel();
            closed.set_value();
        });
        closed.get_future().wait();
    }
    // Handlers blocked on a connection's socket fail and return; the loop
    // then ends on every thread.
    s.core.CloseAll();
    s.guards.clear();
    for (auto& loop : s.loops) loop->stop();
    s.core.threads.Join();
    s.acceptRetry.reset();
    s.acceptor.reset();
    s.acceptStrand.reset();
    // Destroying the loop releases the connections its pending operations
    // still hold, while the core they unregister from is still there.
    s.loops.clear();
    s.cv.notify_all();
}

std::size_t Server::ConnectionCount() const { return impl_->core.Count(); }

Result<void> ListenAndServe(ServerOptions options, ServeFunc serve) {
    Server server(std::move(options), std::move(serve));
    auto port = server.Start();
    if (!port) return Fail(port.error());
    return server.Wait();
}

}  // namespace pellix::http
