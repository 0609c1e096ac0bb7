#pragma once
// SIGTERM and SIGINT as a request to stop the server.
//
// Construct it before any other thread starts: it blocks both signals in the
// calling thread, every later thread inherits that mask, and one thread of
// its own takes them with sigwait, so no other thread is ever interrupted.
// The first signal is handed to Wait(); a second one ends the process at
// once. Safe to share: Wait() may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pellix::cli {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocks until the first signal (or one that came earlier) and gives
    // its number.
    int Wait();

private:
    void watch();

    std::mutex mu_;
    std::condition_variable cv_;
    int received_ = 0;  // guarded by mu_
    std::atomic<bool> closing_{false};
    std::thread watcher_;
};

// "SIGTERM", "SIGINT", or the number.
const char* SignalName(int signal);

}  // namespace pellix::cli
