/*
 * Runs a blocking HTTP server on a loopback port: one thread accepts, and each accepted connection
 * gets a thread that reads requests, passes them to the handler and writes what it returns.
 * Connections share the handler, so it can be called from several threads at once and must guard
 * its own state. Sockets are kept in a list beside the threads, because shutting them down is how
 * the destructor gets blocked threads to return. The order of its steps matters: first the accept
 * thread ends, then the sockets are shut down, then the connection threads are joined.
 */
#include "support/fake_server.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "support/tls_cert.hpp"

namespace pellix::support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

// What the threads work on, kept at a fixed address behind impl_. The lists of sockets and threads
// are guarded by mu and only grow until the server is destroyed.
struct FakeServer::Impl {
    FakeServerOptions options;
    Handler handler;
    TempDir dir{"pellix-fake"};
    CaSignedFiles certs;
    asio::io_context io;
    asio::ssl::context ssl{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread acceptThread;
    std::mutex mu;
    std::vector<std::thread> connections;
    std::vector<std::shared_ptr<tcp::socket>> sockets;
    // Atomic because the destructor sets it while the accept thread may be reading it.
    std::atomic<bool> stopping{false};

    // Written once for the plain socket and the TLS stream. It returns when the connection is to
    // end, and connection() then shuts the socket down.
    template <class Stream>
    void serve(Stream& stream) {
        // Outlives the single request: a read may already take in the start of the next one, which
        // would be lost with a fresh buffer.
        beast::flat_buffer buf;
        for (;;) {
            bhttp::request<bhttp::string_body> req;
            beast::error_code ec;
            bhttp::read(stream, buf, req, ec);
            if (ec) return;
            FakeRequest fr{.method = std::string(req.method_string()), .target = std::string(req.target()),
                           .body = req.body()};
            for (const auto& f : req) {
                std::string name(f.name_string());
                // FakeRequest::Header() looks names up in lower case. The unsigned char parameter
                // matters, as tolower() is undefined for negative values.
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                fr.headers[name] = std::string(f.value());
            }
            FakeResponse out = handler(fr);
            if (out.silent) {
                // Reads and drops whatever still arrives. The loop ends with an error once the
                // client closes or the destructor shuts the socket down.
                char byte;
                while (!ec) stream.read_some(asio::buffer(&byte, 1), ec);
                return;
            }
            if (out.raw) {
                asio::write(stream, asio::buffer(*out.raw), ec);
                return;
            }
            bhttp::response<bhttp::string_body> resp{static_cast<bhttp::status>(out.status), req.version()};
            resp.set(bhttp::field::content_type, out.contentType);
            // Follows the client's wish, so the header sent agrees with the decision below to loop
            // or to return.
            resp.keep_alive(req.keep_alive());
            resp.body() = std::move(out.body);
            // Sets Content-Length from the body, so it has to come after the body is in place.
            resp.prepare_payload();
            bhttp::write(stream, resp, ec);
            if (ec || !req.keep_alive()) return;
        }
    }

    void connection(std::shared_ptr<tcp::socket> sock) {
        if (!options.tls) {
            serve(*sock);
        } else {
            // Wraps the socket by reference, so the one in the sockets list is the same one and
            // the destructor can interrupt a TLS connection too.
            asio::ssl::stream<tcp::socket&> stream(*sock, ssl);
            beast::error_code ec;
            stream.handshake(asio::ssl::stream_base::server, ec);
            if (!ec) serve(stream);
        }
        // Needed because the sockets list still holds the socket, so it would not close when this
        // thread ends. An error only means that the connection has already gone.
        beast::error_code ignored;
        sock->shutdown(tcp::socket::shutdown_both, ignored);
    }

    void acceptLoop() {
        for (;;) {
            auto sock = std::make_shared<tcp::socket>(io);
            beast::error_code ec;
            acceptor.accept(*sock, ec);
            // Checked before anything else, because the connection that wakes accept() at the end
            // is the destructor's own and must not be served.
            if (stopping) return;
            if (ec) continue;
            // Answers leave at once, as a real server's do, instead of
            // waiting on the client's delayed acknowledgement.
            sock->set_option(tcp::no_delay(true), ec);
            std::lock_guard lock(mu);
            sockets.push_back(sock);
            connections.emplace_back([this, sock] { connection(sock); });
        }
    }
};

FakeServer::FakeServer(FakeServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->handler = std::move(handler);
    impl_->certs = WriteCaSignedCert(impl_->dir.Path().string());
    impl_->ssl.use_certificate_chain_file(impl_->certs.cert);
    impl_->ssl.use_private_key_file(impl_->certs.key, asio::ssl::context::pem);
    // Port 0 lets the system choose a free port; Port() reads the chosen one back from the
    // acceptor.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    // Started last, when the certificate is loaded and the port is listening, so a client can
    // connect as soon as the constructor returns.
    impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

FakeServer::~FakeServer() {
    // Must be set before the wake-up connection, or the loop would take that for a client and
    // block in accept() again.
    impl_->stopping = true;
    beast::error_code ec;
    // Wakes the blocked accept: a connection to ourselves.
    {
        tcp::socket poke(impl_->io);
        poke.connect(impl_->acceptor.local_endpoint(), ec);
    }
    // After this no new connection can be added, so the lists below are complete.
    impl_->acceptThread.join();
    impl_->acceptor.close(ec);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(impl_->mu);
        for (auto& s : impl_->sockets) s->shutdown(tcp::socket::shutdown_both, ec);
        // Taken out under the lock and joined outside it. The joins finish only when running
        // handler calls have returned.
        threads.swap(impl_->connections);
    }
    for (auto& t : threads) t.join();
}

std::uint16_t FakeServer::Port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeServer::BaseUrl() const {
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port());
}

std::string FakeServer::CaFile() const { return impl_->certs.ca; }

}  // namespace pellix::support
