#pragma once
// An elastic pool of threads for blocking work: a thread is started when a
// task finds no idle one (up to a cap), and threads beyond a small reserve
// end after a while without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace pellix::http {

class WorkerPool {
public:
    using Task = std::function<void()>;

    WorkerPool(std::size_t maxThreads, std::size_t reserveThreads, std::chrono::milliseconds idleLimit);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the task; tasks given after Stop are dropped.
    void Submit(Task task);
    // Lets running tasks finish, drops queued ones and joins every thread.
    void Stop();

    std::size_t Threads() const;

private:
    void run(std::list<std::thread>::iterator self);
    void reapFinished();

    const std::size_t maxThreads_;
    const std::size_t reserveThreads_;
    const std::chrono::milliseconds idleLimit_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Task> queue_;
    std::list<std::thread> threads_;
    std::vector<std::thread> finished_;  // retired, waiting to be joined
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace pellix::http
