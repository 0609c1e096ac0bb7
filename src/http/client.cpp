/*
 * Sends one HTTP/1.1 request over a fresh connection and returns the answer with its whole body in
 * memory. Send parses the URL into a Target; a Call then connects, does the TLS handshake for
 * https, writes the request and reads until the final answer is complete. These steps run one
 * after another on the Call's own io_context under one overall deadline, while began_ and
 * received_ feed the error texts. Failures come back as text in the Result, but a body over the
 * limit is a successful result with tooLarge set.
 */
#include "http/client.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "http/trust.hpp"

namespace pellix::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Longest answer head taken; the body has its own cap.
constexpr std::uint32_t kMaxHead = 64 * 1024;

struct Target {
    bool tls = false;
    std::string host;       // without the brackets of an IPv6 address
    std::string port;
    std::string authority;  // the Host header: host and port as written
    std::string path;       // path and query
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7f may be.
std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

Result<Target> parseUrl(std::string_view url) {
    const auto bad = [&] { return Fail("URL using bad/illegal format: " + std::string(url)); };
    // Spaces and control characters are refused up front, as the authority and path are later
    // written into the request's head, where a line break would start a new line.
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= ' ' || c == 0x7f; })) return bad();
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return bad();
    Target t;
    const std::string scheme = lower(url.substr(0, sep));
    if (scheme != "http" && scheme != "https") return Fail("Protocol \"" + scheme + "\" not supported");
    t.tls = scheme == "https";
    std::string_view rest = url.substr(sep + 3);
    const auto pathAt = rest.find_first_of("/?#");
    t.authority = std::string(rest.substr(0, pathAt));
    std::string_view path = pathAt == std::string_view::npos ? "/" : rest.substr(pathAt);
    // The fragment stays out of the request. What remains gets a leading slash if it lacks one:
    // "?q=1" becomes "/?q=1", and "#top" alone becomes "/".
    path = path.substr(0, path.find('#'));
    t.path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);

    std::string_view hostPort = t.authority;
    if (hostPort.find('@') != std::string_view::npos) return bad();  // no credentials in addresses
    std::string_view port;
    if (hostPort.starts_with('[')) {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos) return bad();
        t.host = std::string(hostPort.substr(1, close - 1));
        std::string_view after = hostPort.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return bad();
        if (!after.empty()) port = after.substr(1);
    } else {
        const auto colon = hostPort.rfind(':');
        t.host = std::string(hostPort.substr(0, colon));
        if (colon != std::string_view::npos) port = hostPort.substr(colon + 1);
    }
    if (t.host.empty()) return bad();
    if (port.empty()) port = t.tls ? "443" : "80";
    // The order of the tests matters: at most five characters, all digits, means std::stoi can
    // neither throw nor overflow when it then checks the range 1 to 65535.
    if (port.size() > 5 || !std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoi(std::string(port)) == 0 || std::stoi(std::string(port)) > 65535)
        return bad();
    t.port = std::string(port);
    return t;
}

long millisSince(Clock::time_point began) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
}

// One call on a loop of its own, run on the calling thread: every step is
// asynchronous so that one deadline can end it, and the thread waits for
// each step in turn.
class Call {
public:
    // Keeps references to its arguments, so they must outlive the call. The total time starts
    // counting here, before the name is resolved, and deadline_ is computed from began_, which
    // must therefore stay declared before it.
    Call(const Target& target, const OutgoingRequest& req, const ClientOptions& options)
        : target_(target), req_(req), options_(options), began_(Clock::now()),
          deadline_(began_ + options.totalTimeout) {}

    Result<IncomingResponse> Run() {
        if (!target_.tls) {
            beast::tcp_stream stream(io_);
            if (auto r = connect(stream); !r) return Fail(r.error());
            return exchange(stream);
        }
        // Declared before the stream, so that the Trust and its context are still there when the
        // stream is destroyed.
        Result<std::shared_ptr<const Trust>> trust = Trust::For(options_.caFile);
        if (!trust) return Fail(trust.error());
        asio::ssl::stream<beast::tcp_stream> stream(io_, (*trust)->Context());
        if (auto r = connect(stream.next_layer()); !r) return Fail(r.error());
        if (auto r = handshake(stream, **trust); !r) return Fail(r.error());
        Result<IncomingResponse> answer = exchange(stream);
        // Done after the exchange rather than after the handshake, because a TLS 1.3 server sends
        // its session tickets later, and they are taken in while the answer is read.
        if (answer) keepSession(stream, **trust);
        return answer;
    }

private:
    // Runs one asynchronous step to its end on this call's loop.
    template <class Start>
    beast::error_code step(Start&& start) {
        // The handler may write to this local by reference because run() returns only once the
        // step's work is finished. A run() that ran out of work leaves the loop stopped, so
        // without restart() the next step would return at once without having run.
        beast::error_code result;
        start([&result](beast::error_code ec, auto&&...) { result = ec; });
        io_.restart();
        io_.run();
        return result;
    }

    std::string timedOut(bool connecting) const {
        if (connecting) return "Connection timed out after " + std::to_string(millisSince(began_)) + " milliseconds";
        return "Operation timed out after " + std::to_string(millisSince(began_)) + " milliseconds with " +
               std::to_string(received_) + " bytes received";
    }

    Result<void> connect(beast::tcp_stream& stream) {
        tcp::resolver resolver(io_);
        beast::error_code ec;
        // The system's resolver, with its own time limits: asio's
        // asynchronous one would start a thread.
        const tcp::resolver::results_type found = resolver.resolve(target_.host, target_.port, ec);
        if (ec) return Fail("Could not resolve host: " + target_.host);
        // Connecting ends at the earlier of the two limits: with 10 seconds to connect but 3 in
        // total, it gets 3. Both count from began_, so time spent resolving is already used up.
        // The one expiry covers all the addresses tried.
        stream.expires_at(std::min(deadline_, began_ + options_.connectTimeout));
        ec = step([&](auto handler) { stream.async_connect(found, std::move(handler)); });
        if (ec == beast::error::timeout) return Fail(timedOut(true));
        if (ec) return Fail("Failed to connect to " + target_.host + " port " + target_.port + ": " + ec.message());
        // An error from this option is dropped, since the exchange works without it, only with
        // possible delays for small writes.
        stream.socket().set_option(tcp::no_delay(true), ec);
        // Replaces the connect limit with the overall one, which then holds for the handshake, the
        // write and the reads without being set again.
        stream.expires_at(deadline_);
        return {};
    }

    Result<void> handshake(asio::ssl::stream<beast::tcp_stream>& stream, const Trust& trust) {
        SSL* ssl = stream.native_handle();
        beast::error_code ec;
        // Decides what the certificate must match. A literal address is checked as an IP address,
        // 4 or 16 bytes long, and sends no server name, as that TLS extension carries only DNS
        // names. A host name is both checked against the certificate and sent.
        const asio::ip::address ip = asio::ip::make_address(target_.host, ec);
        if (!ec) {
            X509_VERIFY_PARAM_set1_ip(SSL_get0_param(ssl),
                                      ip.is_v4() ? ip.to_v4().to_bytes().data() : ip.to_v6().to_bytes().data(),
                                      ip.is_v4() ? 4 : 16);
        } else if (SSL_set1_host(ssl, target_.host.c_str()) != 1 ||
                   SSL_set_tlsext_host_name(ssl, target_.host.c_str()) != 1) {
            return Fail("http client: out of memory");
        }
        // The session has to be set before the handshake to be offered for resumption.
        // SSL_set_session takes a reference of its own, so the one received here is released.
        if (SSL_SESSION* session = trust.TakeSession(peer())) {
            SSL_set_session(ssl, session);
            SSL_SESSION_free(session);
        }
        ec = step([&](auto handler) { stream.async_handshake(asio::ssl::stream_base::client, std::move(handler)); });
        if (!ec) return {};
        if (ec == beast::error::timeout) return Fail(timedOut(false));
        // When the certificate was refused, the verify result holds the precise reason, while ec
        // would only report a failed handshake.
        if (const long verified = SSL_get_verify_result(ssl); verified != X509_V_OK)
            return Fail(std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verified));
        return Fail("TLS connect error with " + target_.host + ": " + ec.message());
    }

    void keepSession(asio::ssl::stream<beast::tcp_stream>& stream, const Trust& trust) {
        // Returns a reference that this method owns: it is either passed on to KeepSession or
        // freed below.
        SSL_SESSION* session = SSL_get1_session(stream.native_handle());
        if (session == nullptr) return;
        if (SSL_SESSION_is_resumable(session) == 1) {
            trust.KeepSession(peer(), session);
        } else {
            SSL_SESSION_free(session);
        }
    }

    // The key sessions are stored and taken under, so one is offered only to the host and port it
    // came from.
    std::string peer() const { return target_.host + ":" + target_.port; }

    template <class Stream>
    Result<IncomingResponse> exchange(Stream& stream) {
        bhttp::request<bhttp::string_body> out;
        // Beast's method(verb) throws for an unknown verb, so a method outside its list is set as
        // text instead.
        const bhttp::verb verb = bhttp::string_to_verb(req_.method);
        if (verb == bhttp::verb::unknown) {
            out.method_string(req_.method);
        } else {
            out.method(verb);
        }
        out.target(target_.path);
        out.version(11);
        out.set(bhttp::field::host, target_.authority);
        out.set(bhttp::field::accept, "*/*");
        // set() replaces a field of the same name, so a caller may override Host and Accept set
        // above, but not Connection, which is set after the loop.
        for (const auto& [name, value] : req_.headers) {
            // A value from a remote service (a token) must not add lines of its own.
            if (std::ranges::any_of(name + value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; }))
                return Fail("http client: header " + name + " holds a line break");
            out.set(name, value);
        }
        // One call, one connection: the server may close once it has answered.
        out.set(bhttp::field::connection, "close");
        out.body() = req_.body;
        out.prepare_payload();
        // An empty POST declares a length of 0, so the server knows that no body follows.
        if (req_.method == "POST" && req_.body.empty()) out.content_length(0);

        beast::error_code ec = step([&](auto handler) { bhttp::async_write(stream, out, std::move(handler)); });
        if (ec == beast::error::timeout) return Fail(timedOut(false));
        if (ec) return Fail("Send failure: " + ec.message());

        beast::flat_buffer buffer;
        std::optional<bhttp::response_parser<bhttp::string_body>> parser;
        // Interim answers (100 Continue and the like) precede the real one.
        do {
            // A parser takes one message, so each answer gets a new one. The buffer is kept, as it
            // may already hold the first bytes of the answer after an interim one.
            parser.emplace();
            parser->header_limit(kMaxHead);
            parser->body_limit(options_.maxBody);
            ec = step([&](auto handler) { bhttp::async_read_header(stream, buffer, *parser, std::move(handler)); });
            // Beast's read holds chunked and unbounded bodies to the limit,
            // not a declared length.
            if (!ec && parser->content_length().value_or(0) > options_.maxBody) ec = bhttp::error::body_limit;
            // Skipped when the head completes the message, as with a 204 or an interim answer.
            if (!ec && !parser->is_done())
                ec = step([&](auto handler) { bhttp::async_read(stream, buffer, *parser, std::move(handler)); });
            // Counts the body bytes of the current answer, without its head, and is updated before
            // the errors are looked at, so the messages below can report how far it got.
            received_ = parser->get().body().size();
            // Over TLS a peer that closes without saying so ends with
            // "stream truncated": for an answer that runs until the close,
            // that is its end.
            if (ec == asio::ssl::error::stream_truncated && parser->is_header_done() && parser->need_eof()) {
                // put_eof completes the message and may set ec again. An answer cut short of its
                // declared length or last chunk does not come here and stays an error.
                ec = {};
                parser->put_eof(ec);
            }
            if (ec) break;
        } while (parser->get().result_int() / 100 == 1 && parser->get().result_int() != 101);

        IncomingResponse resp;
        // Set before the errors are sorted, so an answer refused for its size still reports its
        // status, with an empty body.
        if (parser->is_header_done()) resp.status = static_cast<long>(parser->get().result_int());
        if (ec == bhttp::error::body_limit) {
            resp.tooLarge = true;
            return resp;
        }
        if (ec == beast::error::timeout) return Fail(timedOut(false));
        // Tested before the partial case because both accept eof and stream_truncated: here not a
        // single byte of the answer had arrived, there some had.
        if (ec == bhttp::error::end_of_stream || ((ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) &&
                                                  !parser->got_some())) {
            return Fail("Empty reply from server");
        }
        if (ec == bhttp::error::partial_message || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            return Fail("transfer closed before the whole answer arrived (" + std::to_string(received_) + " bytes)");
        if (ec) return Fail("Received an answer that is not HTTP: " + ec.message());
        resp.body = std::move(parser->get().body());
        return resp;
    }

    const Target& target_;
    const OutgoingRequest& req_;
    const ClientOptions& options_;
    const Clock::time_point began_;
    const Clock::time_point deadline_;
    asio::io_context io_{1};
    std::size_t received_ = 0;
};

}  // namespace

// The parsed target is a local, so it outlives the temporary Call that refers to it.
Result<IncomingResponse> Send(const OutgoingRequest& req, const ClientOptions& options) {
    Result<Target> target = parseUrl(req.url);
    if (!target) return Fail(target.error());
    return Call(*target, req, options).Run();
}

}  // namespace pellix::http
