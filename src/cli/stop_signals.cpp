#include "cli/stop_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "log/log.hpp"

namespace pellix::cli {
namespace {

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    // A SIGTERM ignored by whoever started us would be discarded rather than
    // queued; a service manager relies on it. SIGINT keeps what it was given
    // (a shell ignores it for background jobs on purpose).
    ::signal(SIGTERM, SIG_DFL);
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    closing_ = true;
    if (watcher_.joinable()) watcher_.join();
}

void StopSignals::watch() {
    const sigset_t set = stopSet();
    // A timed wait, so the destructor can end this thread without sending
    // a signal of its own.
    const timespec tick{0, 200 * 1000 * 1000};
    while (!closing_) {
        const int sig = sigtimedwait(&set, nullptr, &tick);
        if (sig < 0) continue;  // EAGAIN (tick) or EINTR
        std::unique_lock lock(mu_);
        if (received_ != 0) {
            lock.unlock();
            log::ConsoleSugar().warn("{} again: stopping at once", SignalName(sig));
            log::ConsoleSugar().flush();
            log::Sugar().flush();
            std::fflush(nullptr);
            std::_Exit(128 + sig);
        }
        received_ = sig;
        lock.unlock();
        cv_.notify_all();
    }
}

int StopSignals::Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return received_ != 0; });
    return received_;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        default: return "a signal";
    }
}

}  // namespace pellix::cli
