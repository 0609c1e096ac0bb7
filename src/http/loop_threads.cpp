#include "http/loop_threads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "util/allocator.hpp"
#include "util/unique_fd.hpp"

namespace pellix::http {

struct LoopThreads::Loop {
    std::atomic<std::uint32_t> running{0};  // threads running this loop
    std::atomic<std::uint32_t> busy{0};     // of those, inside a handler
    std::atomic<std::uint64_t> progress{0};  // handler starts and ends
    std::atomic<std::uint64_t> ended{0};     // handler ends
    std::uint64_t seen = 0;                  // progress at the watcher's last look
    std::uint64_t seenEnded = 0;             // ended at the watcher's last look
    std::uint32_t added = 0;                 // threads added by the current burst's last step
    std::vector<pid_t> tids;                 // its threads' ids; guarded by LoopThreads::mu_
};

namespace {

// How often the watcher looks while handlers run, and while all is quiet. A
// handler that runs longer than one look without the loop getting anything
// else done counts as blocked; shorter ones (a big folder listing takes a
// few milliseconds) must not make threads come and go.
constexpr auto kWatchBusy = std::chrono::milliseconds(5);
constexpr auto kWatchIdle = std::chrono::milliseconds(20);
// How long no handler starts or ends before freed memory goes back to the
// system.
constexpr auto kQuietBeforeRelease = std::chrono::seconds(1);
// How long an extra thread waits for work before it leaves anyway.
constexpr auto kExtraIdle = std::chrono::seconds(5);
// The most threads one look adds to one loop.
constexpr std::uint32_t kMaxBurst = 64;

// Whether the thread is on a core or waiting for one, rather than asleep in
// a call (network, disk, a lock). A loop whose handlers compute is not
// stuck: another thread would only share the same cores, and hold one more
// request's memory (the load of 64 PROPFINDs on a busy machine went from 2
// to 17 threads, each holding a folder listing).
bool runnable(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    const util::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char buf[512];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n <= 0) return false;
    // "tid (name) S ...": the name may hold anything but ends at the last ')'.
    const std::string_view stat(buf, static_cast<std::size_t>(n));
    const auto close = stat.rfind(')');
    return close != std::string_view::npos && close + 2 < stat.size() && stat[close + 2] == 'R';
}

}  // namespace

thread_local LoopThreads::Loop* LoopThreads::current_ = nullptr;

LoopThreads::Busy::Busy() : loop_(current_) {
    if (loop_ == nullptr) return;
    loop_->busy.fetch_add(1, std::memory_order_relaxed);
    loop_->progress.fetch_add(1, std::memory_order_relaxed);
}

LoopThreads::Busy::~Busy() {
    if (loop_ == nullptr) return;
    loop_->busy.fetch_sub(1, std::memory_order_relaxed);
    loop_->progress.fetch_add(1, std::memory_order_relaxed);
    loop_->ended.fetch_add(1, std::memory_order_relaxed);
}

LoopThreads::LoopThreads(std::size_t loops, RunFor run, std::size_t maxThreads)
    : run_(std::move(run)), maxThreads_(std::max(maxThreads, loops + 1)) {
    for (std::size_t i = 0; i < loops; ++i) loops_.push_back(std::make_unique<Loop>());
}

LoopThreads::~LoopThreads() { Join(); }

std::size_t LoopThreads::Threads() const {
    std::lock_guard lock(mu_);
    return threads_.size();
}

void LoopThreads::Start() {
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < loops_.size(); ++i) spawnLocked(i, false);
    watcher_ = std::thread([this] { watch(); });
}

void LoopThreads::spawnLocked(std::size_t loop, bool extra) {
    for (auto& t : finished_) {
        if (t.joinable()) t.join();
    }
    finished_.clear();
    threads_.emplace_back();
    auto it = std::prev(threads_.end());
    loops_[loop]->running.fetch_add(1, std::memory_order_relaxed);
    *it = std::thread([this, loop, extra, it] { runThread(loop, extra, it); });
}

void LoopThreads::runThread(std::size_t loop, bool extra, std::list<std::thread>::iterator self) {
    Loop& l = *loops_[loop];
    current_ = &l;
    const pid_t tid = ::gettid();
    {
        std::lock_guard lock(mu_);
        l.tids.push_back(tid);
    }
    auto forget = [&] { std::erase(l.tids, tid); };  // under mu_
    for (;;) {
        Ran ran;
        try {
            ran = extra ? run_(loop, std::chrono::duration_cast<std::chrono::milliseconds>(kExtraIdle), true)
                        : run_(loop, {}, false);
        } catch (...) {
            // A failure inside one connection's callback must not end the
            // thread that serves all the others.
            continue;
        }
        if (ran.stopped) {
            std::lock_guard lock(mu_);
            forget();
            return;
        }
        if (!extra) continue;
        // An extra thread stays only while it is the loop's one free thread.
        std::lock_guard lock(mu_);
        if (joining_) {
            forget();
            return;
        }
        if (l.busy.load(std::memory_order_relaxed) + 1 >= l.running.load(std::memory_order_relaxed)) continue;
        forget();
        l.running.fetch_sub(1, std::memory_order_relaxed);
        finished_.push_back(std::move(*self));
        threads_.erase(self);
        return;
    }
}

// A loop whose threads are all inside handlers and whose handlers neither
// started nor ended since the last look is stuck behind them: it gets one
// more thread. When the threads added so far have all gone into handlers and
// none has ended, requests are queued behind blocking calls (hundreds of
// calls to a slow remote storage): each such look adds twice as many as the
// last, so a burst gets its threads within a few looks instead of one thread
// per look. A handler that ends, or a free thread with nothing to start, ends
// the burst; threads added beyond the need find nothing to run and leave.
// A loop with a thread on a core (or waiting for one) gets none.
void LoopThreads::watch() {
    std::unique_lock lock(mu_);
    std::uint64_t lastProgress = 0;
    auto lastChange = std::chrono::steady_clock::now();
    bool released = true;
    while (!joining_) {
        bool anyBusy = false;
        std::uint64_t allProgress = 0;
        for (std::size_t i = 0; i < loops_.size(); ++i) {
            Loop& l = *loops_[i];
            const std::uint32_t busy = l.busy.load(std::memory_order_relaxed);
            const std::uint64_t progress = l.progress.load(std::memory_order_relaxed);
            const std::uint64_t ended = l.ended.load(std::memory_order_relaxed);
            anyBusy = anyBusy || busy != 0;
            const bool allBusy = busy != 0 && busy >= l.running.load(std::memory_order_relaxed);
            const bool anyEnded = ended != l.seenEnded;
            const bool anyStarted = progress - l.seen > ended - l.seenEnded;
            std::uint32_t add = 0;
            if (anyEnded || (!allBusy && !anyStarted)) {
                l.added = 0;
            } else if (allBusy && l.added != 0) {
                add = std::min(kMaxBurst, 2 * l.added);
            } else if (allBusy && progress == l.seen) {
                add = 1;
            }
            // Otherwise threads added last are still taking up their work.
            if (add != 0 && std::ranges::any_of(l.tids, runnable)) {
                add = 0;  // computing, not stuck
                l.added = 0;
            }
            if (add != 0) l.added = add;
            for (std::uint32_t n = 0; n < add && threads_.size() < maxThreads_; ++n) spawnLocked(i, true);
            l.seen = progress;
            l.seenEnded = ended;
            allProgress += progress;
        }
        const auto now = std::chrono::steady_clock::now();
        if (allProgress != lastProgress) {
            lastProgress = allProgress;
            lastChange = now;
            released = false;
        } else if (!released && now - lastChange >= kQuietBeforeRelease) {
            released = true;
            lock.unlock();
            util::ReleaseFreeMemory();
            lock.lock();
            continue;
        }
        stopCv_.wait_for(lock, anyBusy ? kWatchBusy : kWatchIdle);
    }
}

void LoopThreads::Join() {
    std::list<std::thread> running;
    {
        std::lock_guard lock(mu_);
        joining_ = true;
        running.swap(threads_);
    }
    stopCv_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    for (auto& t : running) {
        if (t.joinable()) t.join();
    }
    std::lock_guard lock(mu_);
    for (auto& t : finished_) {
        if (t.joinable()) t.join();
    }
    finished_.clear();
}

}  // namespace pellix::http
