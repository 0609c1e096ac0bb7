#pragma once
// The HTTP/1.1 server: keep-alive, plain or TLS. One event loop per core
// reads request heads, reads small bodies and sends answers asynchronously;
// a handler runs on the loop thread that read its head, decides the answer
// (it may block on the database, the disk or remote calls meanwhile) and
// returns, and its answer, a file included, leaves from the loop. A slow
// client costs memory, not a thread (see the README's I/O model). A loop
// gains threads only while all of its threads are stuck inside handlers.
//
// Start, Stop, Shutdown and Wait may be called from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/request.hpp"
#include "http/response.hpp"
#include "util/result.hpp"

namespace pellix::http {

using ServeFunc = std::function<void(Request&, ResponseWriter&)>;

struct ServerOptions {
    std::string address;  // "host:port"; IPv6 hosts in brackets; port 0 picks one
    bool tls = false;
    std::string certFile;  // PEM certificate chain
    std::string keyFile;   // PEM private key
    // A second certificate, ECDSA, served to clients that accept it while
    // the first (then RSA) serves the others; empty: none.
    std::string ecdsaCertFile;
    std::string ecdsaKeyFile;
    // How long a session ticket key seals new tickets; it opens them for as
    // long again, which bounds how long a client may resume a session.
    std::chrono::milliseconds ticketRotation{std::chrono::hours(1)};
    unsigned threads = 0;     // event loops, each with a thread of its own; 0: one per core
    unsigned maxThreads = 0;  // cap while handlers block; 0: a sensible default
    // A request whose head or body, or an answer, makes no progress this
    // long is closed.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
    // A new connection that sends no byte this long is closed.
    std::chrono::milliseconds firstByteTimeout{std::chrono::seconds(60)};
    // A keep-alive connection that begins no next request this long is
    // closed.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(75)};
    // Connections open at once; more are refused with 503 as they come.
    // 0: half the descriptors the process may open, the other half kept
    // for the files, temporary bodies and database the connections use.
    std::size_t maxConnections = 0;
    // Memory that request bodies read ahead for their handlers may hold in
    // all; the rest of such bodies waits in temporary files.
    std::size_t bodyMemory = 16 * 1024 * 1024;
    // Where bodies read ahead spill beyond their first bytes; empty: the
    // system's temporary directory.
    std::string tempDir;
};

class Server {
public:
    Server(ServerOptions options, ServeFunc serve);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the certificate, binds and starts accepting; gives the bound
    // port.
    Result<std::uint16_t> Start();
    // Blocks until Stop() or Shutdown() has ended serving.
    Result<void> Wait();
    // Breaks every connection at once and ends serving.
    void Stop();
    // Stops accepting, lets answers in flight finish (idle connections
    // close at once) for up to grace, then stops.
    void Shutdown(std::chrono::milliseconds grace);

    // Connections currently open (idle ones included).
    std::size_t ConnectionCount() const;
    // Threads running the event loops right now.
    std::size_t ThreadCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Start() then Wait(): serving for the life of the process.
Result<void> ListenAndServe(ServerOptions options, ServeFunc serve);

}  // namespace pellix::http
