#pragma once
// The threads that run the server's event loops: one loop per core, each with
// a thread of its own, like a process per core, so a request never changes
// thread. Handlers run right on those threads and may block (database, disk,
// remote calls); a loop whose threads are all inside handlers that make no
// progress for a moment gets another thread, so its other connections do not
// wait for a slow one. Such extra threads leave once their loop has a free
// thread again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellix::http {

class LoopThreads {
public:
    struct Ran {
        std::size_t handlers = 0;  // completions run
        bool stopped = false;      // the loop has ended for good
    };
    // Runs the given loop on the calling thread: with one, only the first
    // completion that comes within limit; otherwise until the loop stops.
    using RunFor = std::function<Ran(std::size_t loop, std::chrono::milliseconds limit, bool one)>;

    // loops: how many event loops; maxThreads: the cap of all threads.
    LoopThreads(std::size_t loops, RunFor run, std::size_t maxThreads);
    ~LoopThreads();
    LoopThreads(const LoopThreads&) = delete;
    LoopThreads& operator=(const LoopThreads&) = delete;

    void Start();
    // Waits for every thread; every loop must have been stopped.
    void Join();

    std::size_t Threads() const;

private:
    struct Loop;
    static thread_local Loop* current_;

public:
    // Marks the calling loop thread as inside a handler for its lifetime.
    class Busy {
    public:
        Busy();
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Loop* loop_;
    };

private:
    void spawnLocked(std::size_t loop, bool extra);
    void runThread(std::size_t loop, bool extra, std::list<std::thread>::iterator self);
    void watch();

    const RunFor run_;
    const std::size_t maxThreads_;
    std::vector<std::unique_ptr<Loop>> loops_;

    mutable std::mutex mu_;
    std::condition_variable stopCv_;
    std::list<std::thread> threads_;
    std::vector<std::thread> finished_;  // ended, waiting to be joined
    std::thread watcher_;
    bool joining_ = false;
};

}  // namespace pellix::http
