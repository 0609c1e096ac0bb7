#pragma once
// Internals shared by the listener and the connections; Asio types, so only
// the transport's own files include this.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/body_spool.hpp"
#include "http/loop_threads.hpp"
#include "http/server.hpp"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace pellix::http::transport {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Sockets bound to their loop's own executor type: the type-erased default
// executor costs a few allocations and indirect calls on every operation.
using LoopExecutor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, LoopExecutor>;

// Milliseconds of the steady clock, for deadlines kept in atomics.
inline std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the server keeps of every open connection: enough to break it on
// Stop(), to close it when a request stalls, and to let it finish its answer
// and leave on Shutdown(). Its members are atomics or constant, so any
// thread may call these.
class ConnBase {
public:
    explicit ConnBase(int fd) : fd_(fd) {}
    virtual ~ConnBase() = default;

    void ForceClose() const { ::shutdown(fd_, SHUT_RDWR); }
    // Past this deadline (0: none) the request being read has stalled.
    void SetDeadline(std::int64_t ms) { deadline_.store(ms, std::memory_order_relaxed); }
    bool HasDeadline() const { return deadline_.load(std::memory_order_relaxed) != 0; }
    bool StalledAt(std::int64_t now) const {
        std::int64_t d = deadline_.load(std::memory_order_relaxed);
        return d != 0 && now > d;
    }
    // Shutdown: an idle connection leaves now (its pending read ends), a
    // busy one after its answer.
    void Drain() {
        draining_.store(true, std::memory_order_relaxed);
        if (idle_.load(std::memory_order_relaxed)) ::shutdown(fd_, SHUT_RD);
    }

protected:
    void setIdle(bool idle) { idle_.store(idle, std::memory_order_relaxed); }
    bool draining() const { return draining_.load(std::memory_order_relaxed); }

    const int fd_;

private:
    std::atomic<std::int64_t> deadline_{0};
    std::atomic<bool> idle_{false};
    std::atomic<bool> draining_{false};
};

struct Tuning {
    std::chrono::milliseconds stallTimeout;
    std::chrono::milliseconds firstByteTimeout;
    std::chrono::milliseconds idleTimeout;
    std::size_t maxConnections;
    std::string tempDir;
};

// The server's shared state: the handler, the loop threads, the set of open
// connections (guarded by its mutex, with their number in an atomic for the
// listener's cap), the tuning every connection reads and the memory budget of
// read-ahead bodies (an atomic of its own).
class ServerCore {
public:
    ServerCore(ServeFunc serve, std::vector<std::unique_ptr<asio::io_context>>& loops, std::size_t maxThreads,
               Tuning tuning, std::size_t bodyMemory);

    void Register(ConnBase* c);
    void Unregister(ConnBase* c);
    std::size_t Count();
    // Open connections have reached the cap: a new one is refused.
    bool Full() const { return open_.load(std::memory_order_relaxed) >= tuning.maxConnections; }
    // Breaks every connection, now and any registered later.
    void CloseAll();
    // Lets every connection finish its answer, then close.
    void DrainAll();
    // Breaks connections whose request made no progress in time.
    void CloseStalled();

    ServeFunc serve;
    LoopThreads threads;
    const Tuning tuning;
    // Memory that bodies read ahead for their handlers may hold in all.
    SpoolBudget spoolBudget;

private:
    std::atomic<std::size_t> open_{0};
    std::mutex mu_;
    std::unordered_set<ConnBase*> conns_;
    bool stopping_ = false;
    bool draining_ = false;
};

// Starts serving a freshly accepted socket, already non-blocking (answers
// leave through raw writev and sendfile calls that must never wait; Asio's
// own synchronous reads wait in poll anyway); tls is null for plain HTTP.
void StartConnection(ServerCore& core, Socket socket, ssl_ctx_st* tls, std::string remote);

}  // namespace pellix::http::transport
