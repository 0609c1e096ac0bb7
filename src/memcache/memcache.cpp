/*
 * Keeps values of mixed types in one map behind a reader-writer lock and retires them in two
 * steps: find stops returning an item once its expiry comes, and a background thread erases it at
 * a later purge. Methods that replace or remove values move them into locals declared before the
 * lock, so a value's destructor runs after the unlock and cannot hold up other threads.
 */
#include "memcache/memcache.hpp"

#include <vector>

namespace pellix::memcache {

Cache::Cache(Duration defaultLifetime, Duration purgeInterval)
    : defaultLifetime_(defaultLifetime), purgeInterval_(purgeInterval) {
    purger_ = std::thread([this] { purgeLoop(); });
}

Cache::~Cache() {
    {
        // Set under the mutex so that the loop cannot test the flag, miss the notification and
        // then sleep a whole interval.
        std::lock_guard lock(stopMu_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    if (purger_.joinable()) purger_.join();
}

// Reads clock_, so the caller must hold mu_, shared or exclusive.
Clock::time_point Cache::now() const { return clock_ ? clock_() : Clock::now(); }

void Cache::put(std::string key, Item item, Duration lifetime) {
    if (lifetime == Duration::zero()) lifetime = defaultLifetime_;
    std::shared_ptr<const void> replaced;  // released after the lock
    std::unique_lock lock(mu_);
    if (lifetime < Duration::zero()) {
        item.expires = Clock::time_point::max();
    } else {
        const Clock::time_point t = now();
        // Saturate rather than overflow for huge lifetimes.
        item.expires = lifetime >= Clock::time_point::max() - t ? Clock::time_point::max() : t + lifetime;
    }
    if (auto it = items_.find(key); it != items_.end()) {
        // The assignment below would otherwise release the old value while the lock is held.
        replaced = std::move(it->second.value);
        it->second = std::move(item);
    } else {
        items_.emplace(std::move(key), std::move(item));
    }
}

std::shared_ptr<const void> Cache::find(std::string_view key, std::type_index type) const {
    std::shared_lock lock(mu_);
    auto it = items_.find(key);
    if (it == items_.end()) return nullptr;
    const Item& item = it->second;
    // Expiry is inclusive: a value stored at 0 s for 300 s is gone at exactly 300 s. The type must
    // match because Get casts the pointer unchecked.
    if (item.type != type || now() >= item.expires) return nullptr;
    return item.value;
}

void Cache::Delete(std::string_view key) {
    std::shared_ptr<const void> dropped;  // released after the lock
    std::unique_lock lock(mu_);
    if (auto it = items_.find(key); it != items_.end()) {
        dropped = std::move(it->second.value);
        items_.erase(it);
    }
}

void Cache::Clear() {
    decltype(items_) old;
    std::unique_lock lock(mu_);
    old.swap(items_);
}

std::size_t Cache::Purge() {
    std::vector<Item> dropped;  // released after the lock
    std::unique_lock lock(mu_);
    const Clock::time_point t = now();
    for (auto it = items_.begin(); it != items_.end();) {
        if (t >= it->second.expires) {
            dropped.push_back(std::move(it->second));
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
    return dropped.size();
}

std::size_t Cache::Size() const {
    std::shared_lock lock(mu_);
    return items_.size();
}

void Cache::SetClock(std::function<Clock::time_point()> clock) {
    std::unique_lock lock(mu_);
    clock_ = std::move(clock);
}

void Cache::purgeLoop() {
    std::unique_lock lock(stopMu_);
    while (!stopCv_.wait_for(lock, purgeInterval_, [this] { return stopping_; })) {
        // Released while purging, so that the destructor can set the flag meanwhile; the wait
        // tests it before sleeping again.
        lock.unlock();
        Purge();
        lock.lock();
    }
}

Cache& Shared() {
    // Lives until the process ends and is never destroyed: an exit while
    // requests still run (or in a forked child, where the purge thread does
    // not exist) must not wait for that thread.
    static Cache* cache = new Cache;
    return *cache;
}

}  // namespace pellix::memcache
