#include "http/listener.hpp"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include "http/wire.hpp"

namespace pellix::http::transport {

namespace {

using boost::system::error_code;

std::string endpointText(const tcp::endpoint& ep) {
    asio::ip::address a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(ep.port());
    return a.to_string() + ":" + std::to_string(ep.port());
}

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
        return Fail("listen tcp " + address + ": lookup " + host + ": " + wire::Lower(aec ? aec.message() : "no such host"));
    }
    return results.begin()->endpoint();
}

}  // namespace

Listener::Listener(ServerCore& core, std::vector<std::unique_ptr<asio::io_context>>& loops)
    : core_(core), loops_(loops), strand_(asio::make_strand(*loops[0])) {}

Listener::~Listener() = default;

Result<std::uint16_t> Listener::Open(const ServerOptions& o) {
    auto endpoint = resolveListenAddress(o.address);
    if (!endpoint) return Fail(endpoint.error());
    // The certificate comes before the port: a server that cannot speak TLS
    // must never take a connection.
    if (o.tls) {
        auto tls = TlsContext::Load(o);
        if (!tls) return Fail(tls.error());
        tls_ = std::move(*tls);
    }
    error_code ec;
    acceptor_ = std::make_unique<tcp::acceptor>(strand_);
    std::string where = "listen tcp " + o.address + ": ";
    acceptor_->open(endpoint->protocol(), ec);
    if (ec) return Fail(where + "socket: " + wire::Lower(ec.message()));
    acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
    if (endpoint->address().is_v6() && endpoint->address().is_unspecified()) {
        acceptor_->set_option(asio::ip::v6_only(false), ec);
    }
    acceptor_->bind(*endpoint, ec);
    if (ec) return Fail(where + "bind: " + wire::Lower(ec.message()));
    acceptor_->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Fail(where + "listen: " + wire::Lower(ec.message()));
    // Set here, the options come with every accepted connection: no system
    // calls of their own per connection, which a crowd arriving at once
    // would wait for.
    acceptor_->set_option(tcp::no_delay(true), ec);
    // The kernel would otherwise take up to its whole send buffer (on
    // loopback soon half a megabyte) from every answer, whether or not the
    // client reads: a crowd that never reads would cost that much copying
    // and kernel memory each. Past this much unsent, the rest waits in the
    // answer's queue (files and the client's own files as references).
    constexpr int kUnsentLimit = 128 * 1024;
    ::setsockopt(acceptor_->native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentLimit, sizeof kUnsentLimit);
    retry_ = std::make_unique<asio::steady_timer>(strand_);
    return acceptor_->local_endpoint(ec).port();
}

void Listener::Start() {
    started_ = true;
    asio::post(strand_, [this] { accept(); });
}

void Listener::Close() {
    if (!acceptor_ || closed_) return;
    closed_ = true;
    if (!started_) {
        error_code ec;
        acceptor_->close(ec);
        return;
    }
    std::promise<void> done;
    asio::post(strand_, [&] {
        error_code ec;
        acceptor_->close(ec);
        retry_->cancel();
        done.set_value();
    });
    done.get_future().wait();
}

void Listener::accept() {
    // The peer's address comes with the accept, not from a call of its own.
    acceptor_->async_accept(nextLoopInTurn(), peer_, [this](const error_code& ec, Socket sock) {
        if (ec == asio::error::operation_aborted || !acceptor_->is_open()) return;
        error_code ignored;
        if (ec) {
            // Out of descriptors and the like: try again shortly rather than
            // spin or give up serving.
            retry_->expires_after(std::chrono::milliseconds(50));
            retry_->async_wait([this](const error_code& e) {
                if (!e) accept();
            });
            return;
        }
        sock.native_non_blocking(true, ignored);
        onAccept(std::move(sock), peer_);
        acceptWaiting();
        accept();
    });
}

// Takes the connections already waiting in the backlog. One accept per
// completion would take a burst of new connections one per trip through the
// loop's queue, each behind every request ready at the time, so the last of
// them would wait for seconds while the first are served again and again.
// The bound keeps a flood from holding the loop.
void Listener::acceptWaiting() {
    constexpr int kAcceptBurst = 128;
    const int listening = acceptor_->native_handle();
    for (int i = 0; i < kAcceptBurst; ++i) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        // Non-blocking from the start, in the accept's own system call.
        const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // nothing waiting, or a failure the next async accept reports
        tcp::endpoint peer;
        std::memcpy(peer.data(), &addr, std::min<std::size_t>(len, peer.capacity()));
        Socket sock(*loops_[nextLoop_ % loops_.size()]);
        error_code ec;
        sock.assign(peer.protocol(), fd, ec);
        if (ec) {
            ::close(fd);
            continue;
        }
        ++nextLoop_;
        onAccept(std::move(sock), peer);
    }
}

// At the cap a new connection is told so and closed at once, before it
// costs anything more than its accept. The request it may already have
// sent is read away first: closing over unread bytes would reset the
// connection and could destroy the answer.
static void refuse(Socket& sock) {
    static const std::string kBusy = wire::PlainError(503, false);
    const int fd = sock.native_handle();
    ::send(fd, kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char scratch[4096];
    for (int i = 0; i < 16 && ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
    error_code ignored;
    sock.close(ignored);
}

void Listener::onAccept(Socket sock, const tcp::endpoint& peer) {
    if (core_.Full()) return refuse(sock);
    StartConnection(core_, std::move(sock), tls_ ? tls_->Native() : nullptr, endpointText(peer));
}

}  // namespace pellix::http::transport
