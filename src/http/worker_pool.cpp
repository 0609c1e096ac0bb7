/*
 * Runs submitted tasks on threads started on demand up to a cap. The queue, the idle count and
 * both thread lists change only under mu_, while tasks run without it. A thread idle too long
 * moves its own handle to finished_, to be joined by a later Submit that starts a thread, or by
 * Stop.
 */
#include "http/worker_pool.hpp"

#include <utility>

namespace pellix::http {

WorkerPool::WorkerPool(std::size_t maxThreads, std::size_t reserveThreads, std::chrono::milliseconds idleLimit)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), reserveThreads_(reserveThreads), idleLimit_(idleLimit) {}

WorkerPool::~WorkerPool() { Stop(); }

std::size_t WorkerPool::Threads() const {
    std::lock_guard lock(mu_);
    return threads_.size();
}

void WorkerPool::Submit(Task task) {
    std::unique_lock lock(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    // Idle threads already woken for earlier tasks are not free for this one.
    if (queue_.size() <= idle_) {
        cv_.notify_one();
        return;
    }
    // At the cap the task just stays queued: a busy thread looks at the queue again before it
    // sleeps.
    if (threads_.size() < maxThreads_) {
        reapFinished();
        threads_.emplace_back();
        // The new thread blocks on mu_ until Submit returns, so its handle is stored before run
        // can move it away.
        auto it = std::prev(threads_.end());
        *it = std::thread([this, it] { run(it); });
    }
}

// Call with mu_ held. Joining is still brief: a thread listed here has already released the mutex
// for good.
void WorkerPool::reapFinished() {
    for (auto& t : finished_) {
        if (t.joinable()) t.join();
    }
    finished_.clear();
}

void WorkerPool::run(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mu_);
    for (;;) {
        while (queue_.empty() && !stopping_) {
            ++idle_;
            bool woke = cv_.wait_for(lock, idleLimit_, [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woke && threads_.size() > reserveThreads_) {
                // Retire: hand our thread object over to be joined by someone else.
                finished_.push_back(std::move(*self));
                threads_.erase(self);
                return;
            }
        }
        if (stopping_) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // An exception escaping the task would terminate the process.
        task();
        task = nullptr;  // release what the task holds before sleeping
        lock.lock();
    }
}

void WorkerPool::Stop() {
    std::list<std::thread> running;
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        running.swap(threads_);
        dropped.swap(queue_);
        cv_.notify_all();
    }
    // Joined without mu_, which the threads need to see stopping_. Running tasks finish, queued
    // ones are dropped unrun.
    for (auto& t : running) {
        if (t.joinable()) t.join();
    }
    std::lock_guard lock(mu_);
    reapFinished();
}

}  // namespace pellix::http
