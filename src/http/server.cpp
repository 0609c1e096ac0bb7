// The server's facade: its event loops with their threads, the listener,
// the registry of connections, the sweep that closes stalled requests, and
// the ways to stop. Connections live in connection.cpp, the listening socket
// in listener.cpp.

#include "http/server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http/listener.hpp"
#include "http/transport.hpp"

namespace pellix::http {

namespace transport {

ServerCore::ServerCore(ServeFunc serve, std::vector<std::unique_ptr<asio::io_context>>& loops, std::size_t maxThreads,
                       Tuning tuning, std::size_t bodyMemory)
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
          maxThreads),
      tuning(std::move(tuning)),
      spoolBudget(bodyMemory) {}

void ServerCore::Register(ConnBase* c) {
    std::lock_guard lock(mu_);
    conns_.insert(c);
    open_.fetch_add(1, std::memory_order_relaxed);
    if (stopping_) c->ForceClose();
    if (draining_) c->Drain();
}

void ServerCore::Unregister(ConnBase* c) {
    std::lock_guard lock(mu_);
    if (conns_.erase(c) > 0) open_.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t ServerCore::Count() {
    std::lock_guard lock(mu_);
    return conns_.size();
}

void ServerCore::CloseAll() {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (ConnBase* c : conns_) c->ForceClose();
}

void ServerCore::DrainAll() {
    std::lock_guard lock(mu_);
    draining_ = true;
    for (ConnBase* c : conns_) c->Drain();
}

void ServerCore::CloseStalled() {
    const std::int64_t now = NowMs();
    std::lock_guard lock(mu_);
    for (ConnBase* c : conns_) {
        if (c->StalledAt(now)) c->ForceClose();
    }
}

}  // namespace transport

namespace {

std::vector<std::unique_ptr<boost::asio::io_context>> makeLoops(const ServerOptions& o) {
    const unsigned n = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<boost::asio::io_context>> loops;
    for (unsigned i = 0; i < n; ++i) loops.push_back(std::make_unique<boost::asio::io_context>());
    return loops;
}

// Every connection needs its socket, and may briefly need a file it sends, a
// temporary body and a database file; so at most half the descriptors go to
// sockets, and a cap set higher is lowered to that.
std::size_t connectionCap(const ServerOptions& o) {
    constexpr std::size_t kReserved = 256;
    rlimit limit{};
    std::size_t byDescriptors = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        byDescriptors = static_cast<std::size_t>(limit.rlim_cur);
    } else if (limit.rlim_cur == RLIM_INFINITY) {
        byDescriptors = std::size_t{1} << 20;
    }
    const std::size_t most = std::max<std::size_t>(16, (byDescriptors > kReserved ? byDescriptors - kReserved : 0) / 2);
    return o.maxConnections == 0 ? most : std::min(o.maxConnections, most);
}

transport::Tuning tuningOf(const ServerOptions& o) {
    std::string dir = o.tempDir;
    if (dir.empty()) {
        std::error_code ec;
        dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) dir = "/tmp";
    }
    return {o.stallTimeout, o.firstByteTimeout, o.idleTimeout, connectionCap(o), dir};
}

// Handlers that block (a remote storage, a big database query) are what
// extra threads are for; transfers no longer hold any. Hundreds of requests
// may wait on one slow remote storage at once, and below this cap they never
// queue local requests behind them.
constexpr std::size_t kDefaultMaxThreads = 1024;

}  // namespace

struct Server::Impl {
    Impl(ServerOptions o, ServeFunc serve)
        : options(std::move(o)),
          loops(makeLoops(options)),
          core(std::move(serve), loops, options.maxThreads == 0 ? kDefaultMaxThreads : options.maxThreads,
               tuningOf(options), options.bodyMemory),
          listener(std::make_unique<transport::Listener>(core, loops)),
          sweep(std::make_unique<boost::asio::steady_timer>(*loops[0])) {}

    // Looks for stalled requests and idle connections a few times per
    // time-out.
    void scheduleSweep() {
        const auto shortest = std::min({options.stallTimeout, options.firstByteTimeout, options.idleTimeout});
        auto period = std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        sweep->expires_after(period);
        sweep->async_wait([this](const boost::system::error_code& ec) {
            if (ec) return;
            core.CloseStalled();
            scheduleSweep();
        });
    }

    ServerOptions options;
    // One event loop per core; connections are dealt out in turn.
    std::vector<std::unique_ptr<boost::asio::io_context>> loops;
    transport::ServerCore core;
    std::unique_ptr<transport::Listener> listener;
    std::unique_ptr<boost::asio::steady_timer> sweep;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards;
    bool running = false;

    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    bool stopped = false;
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

    auto port = s.listener->Open(s.options);
    if (!port) return Fail(port.error());
    for (auto& loop : s.loops) s.guards.push_back(boost::asio::make_work_guard(*loop));
    s.listener->Start();
    s.scheduleSweep();
    s.core.threads.Start();
    s.running = true;
    return *port;
}

Result<void> Server::Wait() {
    Impl& s = *impl_;
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return s.stopped; });
    return {};
}

void Server::Shutdown(std::chrono::milliseconds grace) {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.mu);
        if (s.stopped) return;
    }
    if (s.running) {
        s.listener->Close();
        s.core.DrainAll();
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (s.core.Count() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Stop();
}

void Server::Stop() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.mu);
        if (s.stopped) return;
        s.stopped = true;
    }
    if (s.running) {
        s.listener->Close();
        std::promise<void> cancelled;
        boost::asio::post(*s.loops[0], [&] {
            s.sweep->cancel();
            cancelled.set_value();
        });
        cancelled.get_future().wait();
    }
    // Handlers blocked on a connection's socket fail and return; the loop
    // then ends on every thread.
    s.core.CloseAll();
    s.guards.clear();
    for (auto& loop : s.loops) loop->stop();
    s.core.threads.Join();
    s.sweep.reset();
    s.listener.reset();
    // Destroying the loop releases the connections its pending operations
    // still hold, while the core they unregister from is still there.
    s.loops.clear();
    s.cv.notify_all();
}

std::size_t Server::ConnectionCount() const { return impl_->core.Count(); }
std::size_t Server::ThreadCount() const { return impl_->core.threads.Threads(); }

Result<void> ListenAndServe(ServerOptions options, ServeFunc serve) {
    Server server(std::move(options), std::move(serve));
    auto port = server.Start();
    if (!port) return Fail(port.error());
    return server.Wait();
}

}  // namespace pellix::http
