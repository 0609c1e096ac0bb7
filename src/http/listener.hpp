#pragma once
// The listening socket: loads the certificate first (so a server that cannot
// speak TLS never accepts a connection), binds, and deals accepted
// connections out to the event loops in turn. Its acceptor is touched only on
// its strand; Open before the loops run, Close from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "http/tls_context.hpp"
#include "http/transport.hpp"

namespace pellix::http::transport {

class Listener {
public:
    Listener(ServerCore& core, std::vector<std::unique_ptr<asio::io_context>>& loops);
    ~Listener();

    // Gives the bound port.
    Result<std::uint16_t> Open(const ServerOptions& options);
    // Starts accepting on the loops (once they run).
    void Start();
    // Stops accepting and waits until the acceptor is closed; the loops
    // must still run. Safe to call more than once.
    void Close();

private:
    void accept();
    void acceptWaiting();
    void onAccept(Socket sock, const tcp::endpoint& peer);
    asio::io_context& nextLoopInTurn() { return *loops_[nextLoop_++ % loops_.size()]; }

    ServerCore& core_;
    std::vector<std::unique_ptr<asio::io_context>>& loops_;
    std::size_t nextLoop_ = 0;
    // The acceptor and its retry timer are used from whichever loop thread
    // runs their callbacks; the strand keeps those one at a time.
    asio::strand<asio::io_context::executor_type> strand_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    tcp::endpoint peer_;  // of the connection the pending accept takes
    std::unique_ptr<TlsContext> tls_;  // null for plain HTTP
    std::unique_ptr<asio::steady_timer> retry_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace pellix::http::transport
