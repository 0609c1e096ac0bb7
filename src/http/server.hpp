#pragma once
// The HTTP/1.1 server: keep-alive, plain or TLS. A small number of I/O
// threads accept connections and read request heads; every handler runs on
// a worker thread, where it may block (database, disk, remote calls) and
// reads the body and writes the answer synchronously. An idle connection
// holds no worker.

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
    unsigned ioThreads = 0;      // 0: a sensible default for the machine
    unsigned maxWorkers = 0;     // 0: a sensible default
    // Requests for which this gives true, and that carry no body, are
    // answered on the event-loop thread that read them, skipping the hand-off
    // to a worker. Only for handlers that never wait on the disk, the
    // database or the network; their answer is collected in memory.
    std::function<bool(const Request&)> nonBlocking;
};

class Server {
public:
    Server(ServerOptions options, ServeFunc serve);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts accepting; gives the bound port.
    Result<std::uint16_t> Start();
    // Blocks until Stop() or a fatal error; gives that error.
    Result<void> Wait();
    void Stop();

    // Connections currently open (idle ones included).
    std::size_t ConnectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Start() then Wait(): serving for the life of the process.
Result<void> ListenAndServe(ServerOptions options, ServeFunc serve);

}  // namespace pellix::http
