#pragma once
// The HTTP/1.1 server: keep-alive, plain or TLS. One event loop per core
// reads request heads asynchronously; each handler runs on the loop thread
// that read its head, where it may block (database, disk, remote calls) and
// reads the body and writes the answer synchronously. A loop gains threads
// while all of its threads are stuck inside handlers. An idle connection
// holds no thread.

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
    unsigned threads = 0;     // event loops, each with a thread of its own; 0: one per core
    unsigned maxThreads = 0;  // cap while handlers block; 0: a sensible default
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
