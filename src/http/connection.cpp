// One client connection, plain or TLS, as Beast's examples split a session
// from its listener. Everything a connection does on the network happens on
// its event loop, one step after another:
//
//   head ─▶ [small body read ahead] ─▶ handler ─▶ [large body into a sink,
//   then the handler's continuation] ─▶ answer sent from the queue
//   [with a producer refilling it] ─▶ unread body skipped ─▶ next head
//
// Only the handler (and a body continuation or producer) runs handler code;
// each runs on the loop thread that reached that step, marked busy, and
// returns before the connection goes on. Every body a handler may read is
// read by the loop first (a PUT's goes to its sink as it arrives), so no
// handler waits for a client's bytes; a handler waits for a client only
// when it writes more than the answer window before returning, and then no
// longer than the stall time-out.
//
// Every wait on the client has a time limit, kept in the connection's
// deadline and enforced by the server's sweep: the first byte of a new
// connection, the next request on a kept-alive one, the rest of a head
// once it began, a body that stops coming, an answer the client stops
// taking.

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "http/answer_queue.hpp"
#include "http/body_spool.hpp"
#include "http/head.hpp"
#include "http/parser_read.hpp"
#include "http/status.hpp"
#include "http/tls_stream.hpp"
#include "http/transport.hpp"
#include "http/wire.hpp"

namespace pellix::http::transport {

namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

// Body bytes held back before the head goes out, so that short answers get a
// Content-Length and leave in one write.
constexpr std::size_t kHoldBack = 16 * 1024;
// First room for a held-back body, and what is added for the head.
constexpr std::size_t kTypicalHeld = 4 * 1024;
constexpr std::size_t kHeadRoom = 1024;
// Unread request body the server still reads away to keep a connection.
constexpr std::uint64_t kDrainLimit = 256 * 1024;
// Request bytes read away after a last answer before the socket closes. The
// two-second timer bounds a lingering close; this bound only stops a client
// that sends faster than any upload. Closing earlier, with a refused upload's
// megabytes still arriving, resets the connection and can destroy the answer
// before the client has read it.
constexpr std::uint64_t kLingerLimit = 64 * 1024 * 1024;
// Idle buffers above this size are given back between requests.
constexpr std::size_t kIdleBuffer = 4096;
// Bodies declared up to this size (and chunked ones up to it) are read by
// the loop before the handler runs; the first kSpoolMemory bytes of them in
// memory, the rest in a temporary file.
constexpr std::uint64_t kPrefetchLimit = 1 << 20;
constexpr std::size_t kSpoolMemory = 64 * 1024;
// Answer bytes queued in memory: a handler that writes beyond the window
// waits until the client has taken most of it.
constexpr std::size_t kWindow = 256 * 1024;
// A producer is asked for more once the socket has taken all but this much
// of its earlier parts, and no file piece waits: what it writes leaves
// straight from its buffer as far as the socket takes it, so a fast reader
// costs no copy and a slow one holds about one part, not a window.
constexpr std::size_t kProduceBelow = 16 * 1024;
// File bytes read per TLS write.
constexpr std::size_t kTlsPiece = 64 * 1024;
// Body bytes taken per read on the loop, at most: the room made in the
// connection's buffer, which Beast fills up to 64 KiB per call. An upload of
// 1 MiB then costs 16 reads and 16 file writes instead of 64 each with
// 16 KiB (a third less CPU per PUT). Smaller bodies get room of their size.
constexpr std::size_t kBodyRoom = 64 * 1024;
constexpr std::size_t kSmallestBodyRoom = 4 * 1024;
// Most room a read-ahead body gets: many such bodies may wait at once, and
// they are small (JSON, XML), so a few more reads matter less than the
// buffer each connection holds while its client pauses.
constexpr std::size_t kReadAheadRoom = 8 * 1024;

std::string netErrorText(std::string_view op, const error_code& ec) {
    return std::string(op) + ": " + wire::Lower(ec.message());
}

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
            SetDeadline(NowMs() + core_.tuning.firstByteTimeout.count());
            // A client that stalls here holds no thread; the sweep closes
            // it once the first-byte limit passes.
            stream_.async_handshake([self = this->shared_from_this()](const error_code& ec) {
                if (!ec) self->readHead();
            });
        } else {
            readHead();
        }
    }

private:
    using Parser = HeadParser;
    static constexpr bool kTls = kIsTls<Stream>;
    class Body;
    class Writer;
    struct Exchange;
    using Self = std::shared_ptr<Conn>;

    Socket& socket() {
        if constexpr (kIsTls<Stream>) {
            return stream_.next_layer();
        } else {
            return stream_;
        }
    }

    void armDeadline() { SetDeadline(NowMs() + core_.tuning.stallTimeout.count()); }
    // Before waiting for the socket to take more of the answer: the limit
    // starts again only when bytes left since the last wait.
    void armWriteDeadline(std::uint64_t sent) {
        if (HasDeadline() && sent == sentAtArm_) return;
        sentAtArm_ = sent;
        armDeadline();
    }

    // ---- the steps, in order ----

    void readHead();
    void readHeadSome();
    void parseHead();
    void onHead();
    void prefetchBody();
    void runHandler();
    void receiveBody();
    void finishAnswer();
    void pump();
    void endExchange(bool sent);
    void nextOrClose(bool keepAlive);

    // Reads body pieces on the loop into onPiece until the body ends or
    // stopAfter bytes were taken, then calls then.
    using OnPiece = PieceBody::Taker;
    // firstRoom: the buffer room of the first read, grown while reads fill
    // it up to mostRoom and shrunk while they bring little; 0: sized by the
    // declared length, up to kBodyRoom.
    void readBodyAsync(OnPiece onPiece, std::uint64_t stopAfter, std::function<void(Result<void>)> then,
                       std::size_t firstRoom = 0, std::size_t mostRoom = kBodyRoom);
    void readBodySome();
    void onBodyBytes(error_code ec, std::uint64_t takenBefore);
    // 100 Continue, when the client waits for it and no answer has started.
    void sendContinueThen(std::function<void()> next);

    void failAndClose(int status);
    void lingerClose();
    void lingerRead();

    // Blocking write for handler threads; the error text is what a handler
    // would see.
    Result<void> writeSync(std::string_view data);
    // Blocking send of queued answer bytes until at most target remain in
    // memory; for handler threads.
    Result<void> drainSync(AnswerQueue& q, std::size_t target);

    ServerCore& core_;
    Stream stream_;
    beast::flat_buffer buf_;
    std::string remote_;
    bool servedOne_ = false;    // a request has been read: waits between are keep-alive
    bool headBegun_ = false;    // bytes of the awaited head have come
    std::uint64_t sentAtArm_ = 0;
    // What one request after the other fills and empties again, keeping
    // the room: its head, the answer's fields and the queue of what is left
    // to send. A keep-alive connection
    // in its steady state therefore allocates next to nothing per request.
    // Made when the first request begins, so a connection that never sends
    // one costs none of it.
    struct Workspace {
        Request req;
        Headers answerFields;
        AnswerQueue queue;
        std::optional<Parser> parser;  // while a request is read and answered
        std::optional<Exchange> ex;    // from its head to the end of its answer
    };
    std::unique_ptr<Workspace> ws_;
    // Begins reading a head into the workspace.
    void beginHead();

    // The body read in progress on the loop.
    struct BodyRead {
        std::size_t room = kBodyRoom;  // of the connection's buffer, per read
        std::size_t roomLimit = kBodyRoom;  // grown to while reads fill it
        OnPiece onPiece;
        std::function<void(Result<void>)> then;
        std::uint64_t taken = 0;
        std::uint64_t stopAfter = 0;
    };
    std::unique_ptr<BodyRead> bodyRead_;
    // File bytes read for TLS writes of the answer.
    std::string tlsScratch_;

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

// ---- request body, as the handler reads it ----

template <class Stream>
class Conn<Stream>::Body final : public BodyReader {
public:
    Body(Conn& c, bool expectContinue) : c_(c), expectContinue_(expectContinue) {}

    Result<std::size_t> Read(char* buf, std::size_t n) override {
        if (spool && n > 0) {
            auto got = spool->Read(buf, n);
            if (!got || *got > 0) return got;
        }
        Parser& p = *c_.ws_->parser;
        if (p.is_done() || n == 0) return std::size_t{0};
        if (failed_) return Fail(*failed_);
        if (spool) {
            // The loop read ahead all it reads for a handler; what is left
            // is beyond that limit, and reading it here would hold this
            // thread for as long as the client likes.
            failed_ = "http: request body too large";
            return Fail(*failed_);
        }
        // A body declared beyond the read-ahead limit that the handler
        // reads itself instead of through Receive: on its thread, bounded
        // only by the stall time-out. Handlers reachable without signing
        // in refuse such bodies before reading (BodyLimit).
        if (auto r = continueIfAsked(); !r) return Fail(r.error());
        PieceBody& body = p.body();
        for (;;) {
            body.data = buf;
            body.size = n;
            error_code ec;
            c_.armDeadline();
            ReadSome(c_.stream_, c_.buf_, p, ec);
            c_.SetDeadline(0);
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

    void Receive(std::shared_ptr<BodySink> sink, BodyDone done) override {
        if (!inHandler) return BodyReader::Receive(std::move(sink), std::move(done));
        sink_ = std::move(sink);
        done_ = std::move(done);
        receiving = true;
    }

    std::optional<std::uint64_t> DeclaredLength() const override {
        auto n = c_.ws_->parser->content_length();
        return n ? std::optional<std::uint64_t>(*n) : std::nullopt;
    }

    Result<void> continueIfAsked() {
        if (!expectContinue_ || continueSent_) return {};
        continueSent_ = true;
        if (answerStarted) return {};
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        if (auto r = c_.writeSync(kContinue); !r) {
            failed_ = r.error().text;
            return r;
        }
        return {};
    }

    // The loop sends 100 Continue itself; this only books it.
    bool TakeContinue() {
        if (!expectContinue_ || continueSent_ || answerStarted) return false;
        continueSent_ = true;
        return true;
    }
    void SetFailed(std::string text) { failed_ = std::move(text); }
    bool Failed() const { return failed_.has_value(); }
    bool ContinuePending() const { return expectContinue_ && !continueSent_; }

    std::unique_ptr<BodySpool> spool;  // the part read ahead, if any
    bool answerStarted = false;        // once the head is out, 100 Continue is moot
    bool inHandler = false;
    bool receiving = false;
    std::shared_ptr<BodySink> sink_;
    BodyDone done_;

private:
    Conn& c_;
    bool expectContinue_;
    bool continueSent_ = false;
    std::optional<std::string> failed_;
};

// ---- response, queued while the handler runs ----

template <class Stream>
class Conn<Stream>::Writer final : public ResponseWriter {
public:
    Writer(Conn& c, Body& body, bool keepAlive)
        : queue(c.ws_->queue), c_(c), body_(body), keepAlive_(keepAlive), h_(c.ws_->answerFields) {
        h_.Clear();
        queue.Restart();
    }

    // Once the request's head is known.
    void Begin(const Request& req) {
        isHead_ = req.method == "HEAD";
        http10_ = req.versionMinor == 0;
    }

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
        return push();
    }

    Result<void> Write(std::string_view data) override {
        if (failed_) return Fail(*failed_);
        if (data.empty()) return {};
        if (!headWritten_) {
            if (!BodyAllowedForStatus(status_) && !isHead_) {
                return Fail("http: request method or response status code does not allow body");
            }
            written_ += data.size();
            if (isHead_) return {};
            if (held_.size() + data.size() < kHoldBack) {
                // Room for the head too, which goes in front of it.
                if (held_.empty()) held_.reserve(std::max(data.size(), kTypicalHeld) + kHeadRoom);
                held_.append(data);
                return {};
            }
            commit(false);
            return appendBody(data);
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

    // Small bytes are copied, to join the head; large ones are queued as
    // they are, so a reader that takes nothing holds no copy of them.
    Result<void> Lend(std::string_view data) override {
        if (failed_) return Fail(*failed_);
        if (data.size() < kHoldBack) return Write(data);
        if (!headWritten_) {
            if (!BodyAllowedForStatus(status_) && !isHead_) {
                return Fail("http: request method or response status code does not allow body");
            }
            commit(false);
        }
        if (!sendsBody_) {
            written_ += data.size();
            return {};
        }
        if (declared_ && written_ + data.size() > *declared_) {
            return Fail("http: wrote more than the declared Content-Length");
        }
        written_ += data.size();
        if (auto r = waitForRoom(); !r) return r;
        if (chunked_) appendChunkHeader(data.size());
        queue.Lend(data);
        if (chunked_) queue.Append("\r\n");
        return {};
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
        if (auto r = waitForRoom(); !r) return r;
        if (chunked_) appendChunkHeader(length);
        if (auto r = queue.AppendFile(fd, offset, length); !r) return fail(r.error().text);
        written_ += length;
        if (chunked_) queue.Append("\r\n");
        return {};
    }

    Result<void> Flush() override {
        if (failed_) return Fail(*failed_);
        if (!headWritten_) commit(false);
        return push();
    }

    void CloseAfterResponse() override { close_ = true; }

    void Stream(BodyProducer produce) override {
        if (!mayBlock) return ResponseWriter::Stream(std::move(produce));
        producer = std::move(produce);
    }

    void AtEnd(AnswerEnd f) override { ends_.push_back(std::move(f)); }

    // ---- the connection's side ----

    // Puts the head (and everything held back) into the queue once the
    // handler is done; with a producer the body's end comes later.
    void Finish() {
        if (failed_) return;
        if (!headWritten_) commit(!producer);
        if (!producer) End();
    }
    // The body is complete: the chunked terminator, and a check that the
    // promised length was kept.
    void End() {
        if (failed_) return;
        if (chunked_) queue.Append("0\r\n\r\n");
        // The handler promised more than it wrote: the framing is broken.
        if (declared_ && sendsBody_ && written_ < *declared_) close_ = true;
    }
    bool KeepAlive() const { return !failed_ && !close_; }
    bool Failed() const { return failed_.has_value(); }
    Result<void> fail(std::string text) {
        if (!failed_) failed_ = std::move(text);
        queue.Clear();
        return Fail(*failed_);
    }
    // Tells everyone who asked how the answer ended.
    void RunEnds() {
        std::uint64_t sent = queue.Sent() > headBytes_ ? queue.Sent() - headBytes_ : 0;
        for (auto& f : ends_) {
            try {
                f(status_, sendsBody_ ? sent : 0);
            } catch (...) {
            }
        }
        ends_.clear();
    }

    AnswerQueue& queue;
    BodyProducer producer;
    bool mayBlock = false;   // the handler's thread may wait for the client
    bool producing = false;  // the producer runs, on the loop, between sends

private:
    void commit(bool final) {
        headWritten_ = true;
        body_.answerStarted = true;
        if (status_ < 100 || status_ > 999) status_ = 500;
        // A body that broke the framing (read by the handler, which may
        // have made anything of the failure) is the client's fault, and
        // leaves the connection without a next request.
        if (c_.ws_->parser->Malformed()) {
            status_ = 400;
            close_ = true;
        }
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
        if (Parser& p = *c_.ws_->parser; !p.is_done() && !body_.receiving) {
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
        if (!keepAlive_ || c_.draining()) close_ = true;
        if (close_) {
            h_.Set("Connection", "close");
        } else if (http10_) {
            h_.Set("Connection", "keep-alive");
        }
        if (!h_.Has("Date")) h_.Add("Date", wire::HttpDate());

        // The head's text is only needed until it is queued, so the loop
        // threads share one buffer each rather than every connection
        // keeping one.
        thread_local std::string head;
        head.clear();
        char code[4];
        std::to_chars(code, code + sizeof code, status_);
        head.append("HTTP/1.1 ").append(code, 3).append(" ").append(StatusText(status_));
        head.append("\r\n");
        for (const auto& [name, value] : h_.Fields()) {
            if (!wire::ValidHeaderName(name)) continue;
            head.append(name).append(": ");
            wire::AppendHeaderValue(head, value);
            head.append("\r\n");
        }
        head.append("\r\n");
        headBytes_ = head.size();

        if (!held_.empty() && sendsBody_) {
            if (declared_ && held_.size() > *declared_) held_.resize(*declared_);
            if (chunked_) {
                queue.Append(head);
                appendChunkHeader(held_.size());
                queue.Append(held_);
                queue.Append("\r\n");
            } else {
                // A whole small answer leaves as one piece, head and body,
                // in the buffer that held the body back.
                held_.insert(0, head);
                queue.Adopt(std::move(held_));
            }
        } else {
            queue.Append(head);
        }
        std::string().swap(held_);
        // An unusually large head gives its room back.
        if (head.capacity() > kIdleBuffer) std::string().swap(head);
    }

    void appendChunkHeader(std::uint64_t n) {
        char hex[24];
        auto [end, ec] = std::to_chars(hex, hex + 20, n, 16);
        (void)ec;
        *end++ = '\r';
        *end++ = '\n';
        queue.Append(std::string_view(hex, static_cast<std::size_t>(end - hex)));
    }

    Result<void> appendBody(std::string_view data) {
        if (auto r = waitForRoom(); !r) return r;
        if (chunked_) appendChunkHeader(data.size());
        if constexpr (!Conn::kTls) {
            // What the socket takes at once leaves straight from the
            // handler's buffer, with the queued head in one gathered write.
            if ((mayBlock || producing) && data.size() >= kHoldBack) {
                auto sent = queue.SendThrough(c_.fd_, data);
                if (!sent) return fail(sent.error().text);
                data.remove_prefix(*sent);
            }
        }
        queue.Append(data);
        if (chunked_) queue.Append("\r\n");
        return {};
    }

    // A handler that writes faster than the client reads waits here while
    // more than a window of its earlier writes is still queued, so its
    // answer holds at most a window plus its largest single write.
    Result<void> waitForRoom() {
        if (!mayBlock || queue.MemoryBytes() <= kWindow) return {};
        if (auto r = c_.drainSync(queue, kWindow / 4); !r) return fail(r.error().text);
        return {};
    }

    // Flush and WriteHead: on plain HTTP what the socket takes now leaves
    // now, without waiting; the rest leaves from the loop.
    Result<void> push() {
        if constexpr (!Conn::kTls) {
            if (mayBlock) {
                if (auto r = queue.SendTo(c_.fd_); !r) return fail(r.error().text);
            }
        }
        return waitForRoom();
    }

    Conn& c_;
    Body& body_;
    bool isHead_ = false;
    bool http10_ = false;
    const bool keepAlive_;

    int status_ = 200;
    Headers& h_;
    bool headWritten_ = false;
    bool sendsBody_ = false;
    bool chunked_ = false;
    bool close_ = false;
    std::optional<std::uint64_t> declared_;
    std::uint64_t written_ = 0;
    std::size_t headBytes_ = 0;
    std::string held_;
    std::optional<std::string> failed_;
    std::vector<AnswerEnd> ends_;
};

template <class Stream>
struct Conn<Stream>::Exchange {
    Exchange(Conn& c, bool expectContinue, bool keepAlive)
        : req(c.ws_->req), body(c, expectContinue), writer(c, body, keepAlive) {
        req.body = &body;
    }
    Request& req;
    Body body;
    Writer writer;
};

// ---- the steps ----

template <class Stream>
void Conn<Stream>::beginHead() {
    if (!ws_) {
        ws_ = std::make_unique<Workspace>();
        ws_->req.remoteAddr = remote_;
        ws_->req.tls = kTls;
    }
    ws_->req.ClearHead();
    ws_->parser.emplace(ws_->req);
}

template <class Stream>
void Conn<Stream>::readHead() {
    if (buf_.size() > 0) {  // pipelined: the head has begun
        headBegun_ = true;
        armDeadline();
        return parseHead();
    }
    // Waiting for a request that has not begun: a new connection for its
    // first byte, a kept-alive one for its next request, each for a time.
    setIdle(true);
    if (draining()) return lingerClose();
    headBegun_ = false;
    const auto wait = servedOne_ ? core_.tuning.idleTimeout : core_.tuning.firstByteTimeout;
    SetDeadline(NowMs() + wait.count());
    readHeadSome();
}

// Heads are read piece by piece, not with Beast's read_header, so that the
// first bytes of a head start its time limit.
template <class Stream>
void Conn<Stream>::readHeadSome() {
    const std::size_t room = std::clamp<std::size_t>(buf_.capacity() - buf_.size(), 512, 65536);
    stream_.async_read_some(buf_.prepare(room), [self = this->shared_from_this()](const error_code& ec, std::size_t n) {
        self->setIdle(false);
        // A peer that goes away between or inside heads is no error of ours.
        if (ec) return;
        self->buf_.commit(n);
        // A head has begun: it must be complete within the stall time-out.
        if (!self->headBegun_) {
            self->headBegun_ = true;
            self->armDeadline();
        }
        self->parseHead();
    });
}

template <class Stream>
void Conn<Stream>::parseHead() {
    if (!ws_ || !ws_->parser) beginHead();
    error_code ec;
    buf_.consume(ws_->parser->Put(buf_.data(), ec));
    if (ec == bhttp::error::need_more) return readHeadSome();
    // With body bytes already buffered, the parser asks for a body buffer
    // right after the head.
    if (ec == bhttp::error::need_buffer && ws_->parser->is_header_done()) ec = {};
    // Garbage and oversized heads are answered before closing.
    if (ec) return failAndClose(ec == bhttp::error::header_limit ? 431 : 400);
    if (!ws_->parser->is_header_done()) return readHeadSome();
    try {
        onHead();
    } catch (...) {
        // Out of memory while building the request: drop this connection
        // only.
    }
}

template <class Stream>
void Conn<Stream>::onHead() {
    SetDeadline(0);
    servedOne_ = true;
    if (int bad = ws_->parser->FinishHead(); bad != 0) return failAndClose(bad);
    const Request& req = ws_->req;
    const bool expect = req.versionMinor >= 1 && IEquals(req.Header("Expect"), "100-continue");
    ws_->ex.emplace(*this, expect, ws_->parser->keep_alive());
    ws_->ex->writer.Begin(req);
    Parser& p = *ws_->parser;
    if (p.is_done()) return runHandler();
    auto declared = p.content_length();
    // A PUT carries a whole representation for its handler to store as it
    // arrives; reading it ahead would only write it to disk twice. Any
    // other body a handler may read is read here first, 100 Continue
    // included, however slowly it comes; one declared beyond the limit is
    // left for the handler to refuse, and the client waiting for 100
    // Continue never sends it.
    const bool upload = req.method == "PUT";
    if (!upload && (!declared || *declared <= kPrefetchLimit)) return prefetchBody();
    runHandler();
}

template <class Stream>
void Conn<Stream>::prefetchBody() {
    ws_->ex->body.spool = std::make_unique<BodySpool>(kSpoolMemory, core_.tuning.tempDir, &core_.spoolBudget);
    sendContinueThen([this] {
        // Read in small pieces until the client shows it sends faster: a
        // trickled body then holds a few KiB of buffer, not 64.
        readBodyAsync([this](std::string_view piece) { return ws_->ex->body.spool->Append(piece); }, kPrefetchLimit,
                      [this](Result<void> r) {
                          // A client that left or stalled gets no answer;
                          // one whose body broke the framing is told so.
                          if (!r) {
                              if (ws_->parser->Malformed()) failAndClose(400);
                              return;
                          }
                          runHandler();
                      },
                      kSmallestBodyRoom, kReadAheadRoom);
    });
}

template <class Stream>
void Conn<Stream>::sendContinueThen(std::function<void()> next) {
    if (!ws_->ex->body.TakeContinue()) return next();
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    armDeadline();
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = this->shared_from_this(), next = std::move(next)](const error_code& ec, std::size_t) {
                          self->SetDeadline(0);
                          if (!ec) next();
                      });
}

template <class Stream>
void Conn<Stream>::readBodyAsync(OnPiece onPiece, std::uint64_t stopAfter, std::function<void(Result<void>)> then,
                                 std::size_t firstRoom, std::size_t mostRoom) {
    if (!bodyRead_) bodyRead_ = std::make_unique<BodyRead>();
    // A declared length sizes the room, so a small body costs no 64 KiB
    // buffer; a chunked one gets the most.
    const auto remaining = ws_->parser->content_length_remaining();
    bodyRead_->roomLimit =
        remaining ? static_cast<std::size_t>(std::clamp<std::uint64_t>(*remaining, kSmallestBodyRoom, mostRoom))
                  : mostRoom;
    bodyRead_->room = firstRoom != 0 ? std::min(firstRoom, bodyRead_->roomLimit) : bodyRead_->roomLimit;
    bodyRead_->onPiece = std::move(onPiece);
    bodyRead_->then = std::move(then);
    bodyRead_->taken = 0;
    bodyRead_->stopAfter = stopAfter;
    readBodySome();
}

template <class Stream>
void Conn<Stream>::readBodySome() {
    BodyRead& b = *bodyRead_;
    if (ws_->parser->is_done() || b.taken >= b.stopAfter) {
        SetDeadline(0);
        auto then = std::move(b.then);
        b.onPiece = nullptr;
        return then({});
    }
    armDeadline();
    // Beast reads at most the connection buffer's free room per call; a
    // buffer sized for heads would take a body in pieces of a few hundred
    // bytes, one system call and one sink write each.
    if (buf_.capacity() < b.room) buf_.reserve(b.room);
    // A client that slowed down gives back the room it no longer fills.
    if (buf_.size() == 0 && buf_.capacity() > 2 * b.room) {
        buf_.shrink_to_fit();
        buf_.reserve(b.room);
    }
    // The parser hands each piece to onPiece where it lies in buf_.
    PieceBody& body = ws_->parser->body();
    body.take = &b.onPiece;
    const std::uint64_t before = body.taken;
    AsyncReadSome(stream_, buf_, *ws_->parser,
                  [self = this->shared_from_this(), before](const error_code& ec, std::size_t) {
                      self->onBodyBytes(ec, before);
                  });
}

template <class Stream>
void Conn<Stream>::onBodyBytes(error_code ec, std::uint64_t takenBefore) {
    BodyRead& b = *bodyRead_;
    PieceBody& body = ws_->parser->body();
    body.take = nullptr;
    b.taken += body.taken - takenBefore;
    const std::uint64_t got = body.taken - takenBefore;
    if (got >= b.room / 2) {
        b.room = std::min(b.room * 2, b.roomLimit);
    } else if (got < b.room / 8) {
        b.room = std::max(b.room / 2, kSmallestBodyRoom);
    }
    if (ec == bhttp::error::need_buffer) ec = {};
    Result<void> r;
    if (!body.refusal.empty()) {
        r = Fail(std::exchange(body.refusal, {}));
    } else if (ec) {
        r = Fail(netErrorText("read", ec));
    }
    if (!r) {
        SetDeadline(0);
        if (ws_->ex) ws_->ex->body.SetFailed(r.error().text);
        auto then = std::move(b.then);
        b.onPiece = nullptr;
        return then(r);
    }
    readBodySome();
}

template <class Writer>
void serveGuarded(Writer& w, const std::function<void()>& run) {
    try {
        run();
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
void Conn<Stream>::runHandler() {
    Exchange& ex = *ws_->ex;
    {
        LoopThreads::Busy busy;
        ex.writer.mayBlock = true;
        ex.body.inHandler = true;
        serveGuarded(ex.writer, [&] { core_.serve(ex.req, ex.writer); });
        ex.body.inHandler = false;
        ex.writer.mayBlock = false;
    }
    if (ex.body.receiving) return receiveBody();
    finishAnswer();
}

template <class Stream>
void Conn<Stream>::receiveBody() {
    Body& body = ws_->ex->body;
    auto onPiece = [this](std::string_view piece) { return ws_->ex->body.sink_->Write(piece); };
    auto whenDone = [this](Result<void> r) {
        Exchange& ex = *ws_->ex;
        ex.body.receiving = false;
        BodyDone done = std::move(ex.body.done_);
        ex.body.sink_.reset();
        {
            LoopThreads::Busy busy;
            ex.writer.mayBlock = true;
            serveGuarded(ex.writer, [&] { done(std::move(r)); });
            ex.writer.mayBlock = false;
        }
        finishAnswer();
    };
    // What was read ahead goes first.
    if (body.spool) {
        std::array<char, 16384> piece;
        for (;;) {
            auto n = body.spool->Read(piece.data(), piece.size());
            Result<void> r = n ? Result<void>{} : Result<void>(Fail(n.error()));
            if (n && *n == 0) break;
            if (n) r = onPiece(std::string_view(piece.data(), *n));
            if (!r) return whenDone(std::move(r));
        }
        body.spool.reset();
    }
    if (body.Failed()) return whenDone(Fail("http: request body already failed"));
    sendContinueThen([this, onPiece, whenDone] {
        readBodyAsync(onPiece, std::numeric_limits<std::uint64_t>::max(), whenDone);
    });
}

template <class Stream>
void Conn<Stream>::finishAnswer() {
    ws_->ex->writer.Finish();
    pump();
}

// Sends the queue, asking the producer for more while it runs low; resumes
// itself from the loop whenever the socket is full.
template <class Stream>
void Conn<Stream>::pump() {
    Writer& w = ws_->ex->writer;
    for (;;) {
        if (w.Failed()) return endExchange(false);
        if (w.producer && w.queue.MemoryBytes() < kProduceBelow && !w.queue.HoldsFile()) {
            Result<bool> more = true;
            {
                LoopThreads::Busy busy;
                w.producing = true;
                try {
                    more = w.producer(w);
                } catch (...) {
                    more = Fail("http: the answer's producer failed");
                }
                w.producing = false;
            }
            if (!more || !*more) {
                w.producer = nullptr;
                if (!more) w.CloseAfterResponse();
                w.End();
            }
            continue;
        }
        if (w.queue.Empty()) return endExchange(true);
        if constexpr (kIsTls<Stream>) {
            // As the plain branch below: write what the socket takes now,
            // in this loop, and wait only when it is full.
            std::string_view piece;
            if (!stream_.Sending()) {
                auto front = w.queue.Front(tlsScratch_, kTlsPiece);
                if (!front) {
                    w.fail(front.error().text);
                    continue;
                }
                piece = *front;
            }
            std::size_t n = 0;
            error_code ec;
            const TlsStream::Want want = stream_.WriteNow(asio::buffer(piece.data(), piece.size()), n, ec);
            if (want == TlsStream::Want::Nothing) {
                if (ec) {
                    w.fail(netErrorText("write", ec));
                } else {
                    w.queue.Consume(n);
                }
                continue;
            }
            armWriteDeadline(w.queue.Sent());
            socket().async_wait(want == TlsStream::Want::Read ? Socket::wait_read : Socket::wait_write,
                                [self = this->shared_from_this()](const error_code& e) {
                                    if (e) self->ws_->ex->writer.fail(netErrorText("write", e));
                                    self->pump();
                                });
            return;
        } else {
            auto r = w.queue.SendTo(fd_);
            if (!r) {
                w.fail(r.error().text);
                continue;
            }
            if (*r) continue;
            armWriteDeadline(w.queue.Sent());
            socket().async_wait(Socket::wait_write, [self = this->shared_from_this()](const error_code& ec) {
                if (ec) self->ws_->ex->writer.fail(netErrorText("write", ec));
                self->pump();
            });
            return;
        }
    }
}

template <class Stream>
void Conn<Stream>::endExchange(bool sent) {
    SetDeadline(0);
    Exchange& ex = *ws_->ex;
    ex.writer.RunEnds();
    bool keepAlive = sent && ex.writer.KeepAlive();
    const bool continuePending = ex.body.ContinuePending();
    const bool bodyFailed = ex.body.Failed();
    ws_->ex.reset();
    ws_->queue.Clear();
    std::string().swap(tlsScratch_);
    if (keepAlive && !ws_->parser->is_done()) {
        // The handler left body bytes unread. A client still waiting for
        // 100 Continue never sends them; a large rest is not worth reading.
        auto remaining = ws_->parser->content_length_remaining();
        if (continuePending || bodyFailed || (remaining && *remaining > kDrainLimit)) return nextOrClose(false);
        return readBodyAsync([](std::string_view) { return Result<void>{}; }, kDrainLimit,
                             [this](Result<void> r) { nextOrClose(r.has_value() && ws_->parser->is_done()); });
    }
    nextOrClose(keepAlive);
}

template <class Stream>
void Conn<Stream>::nextOrClose(bool keepAlive) {
    bodyRead_.reset();
    if (!keepAlive || !ws_->parser->keep_alive() || draining()) return lingerClose();
    ws_->parser.reset();
    if (buf_.size() == 0 && buf_.capacity() > kIdleBuffer) buf_.shrink_to_fit();
    readHead();
}

template <class Stream>
void Conn<Stream>::failAndClose(int status) {
    auto text = std::make_shared<std::string>(wire::PlainError(status, false));
    asio::async_write(stream_, asio::buffer(*text),
                      [self = this->shared_from_this(), text](const error_code& ec, std::size_t) {
                          if (!ec) self->lingerClose();
                      });
}

// Closing right after an answer while request bytes are still unread makes
// the kernel send a reset that can destroy the answer in flight; so stop
// sending, read what is left for a moment, then close. The timer and the
// reads race on several loop threads; one strand keeps them from touching
// the socket at the same time.
template <class Stream>
void Conn<Stream>::lingerClose() {
    SetDeadline(0);
    error_code ignored;
    if constexpr (kIsTls<Stream>) {
        stream_.NotifyClose();
        // A client whose whole request was read and that sent nothing more
        // can lose nothing to a reset: it reads the answer before its
        // close_notify, which is all that may still come. Closing now
        // spares every new TLS connection the lingering reads and timer,
        // as nginx closes after such a request. The socket closes with the
        // connection, right after this step and once it left the registry,
        // so the sweep never shuts down a descriptor already reused.
        int unread = 0;
        if (ws_ && ws_->parser && ws_->parser->is_done() && buf_.size() == 0 &&
            ::ioctl(fd_, FIONREAD, &unread) == 0 && unread == 0) {
            return;
        }
    }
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

template <class Stream>
void Conn<Stream>::lingerRead() {
    socket().async_read_some(
        asio::buffer(linger_->scratch),
        asio::bind_executor(linger_->strand, [self = this->shared_from_this()](const error_code& ec, std::size_t n) {
            self->linger_->read += n;
            if (ec || self->linger_->read > kLingerLimit) {
                error_code e;
                self->linger_->timer.cancel();
                self->socket().close(e);
                return;
            }
            self->lingerRead();
        }));
}

template <class Stream>
Result<void> Conn<Stream>::writeSync(std::string_view data) {
    AnswerQueue q;
    q.Append(data);
    return drainSync(q, 0);
}

template <class Stream>
Result<void> Conn<Stream>::drainSync(AnswerQueue& q, std::size_t target) {
    while (!q.Empty() && (q.MemoryBytes() > target || target == 0)) {
        if constexpr (kIsTls<Stream>) {
            auto front = q.Front(tlsScratch_, kTlsPiece);
            if (!front) return Fail(front.error());
            error_code ec;
            // The sweep breaks the connection when the client takes
            // nothing for the stall time-out, which ends this write.
            armDeadline();
            std::size_t n = asio::write(stream_, asio::buffer(front->data(), front->size()), ec);
            SetDeadline(0);
            q.Consume(n);
            if (ec) return Fail(netErrorText("write", ec));
        } else {
            auto r = q.SendTo(fd_);
            if (!r) return Fail(r.error());
            if (*r) return {};
            pollfd pfd{fd_, POLLOUT, 0};
            int ready;
            while ((ready = ::poll(&pfd, 1, static_cast<int>(core_.tuning.stallTimeout.count()))) < 0 && errno == EINTR) {
            }
            if (ready == 0) return Fail("write: the client took nothing for too long");
        }
    }
    return {};
}


}  // namespace

void StartConnection(ServerCore& core, Socket socket, SSL_CTX* tls, std::string remote) {
    int fd = socket.native_handle();
    if (tls != nullptr) {
        auto c = std::make_shared<Conn<TlsStream>>(core, TlsStream(std::move(socket), tls), fd, std::move(remote));
        c->Start();
    } else {
        auto c = std::make_shared<Conn<Socket>>(core, std::move(socket), fd, std::move(remote));
        c->Start();
    }
}

}  // namespace pellix::http::transport
