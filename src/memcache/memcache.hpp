#pragma once
// An in-memory store of values with individual lifetimes. Reads never return
// an expired value; a background thread drops expired values periodically.
// Safe for concurrent use; stored values are shared and read-only.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace pellix::memcache {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

inline constexpr Duration kDefaultLifetime = std::chrono::seconds(300);
inline constexpr Duration kPurgeInterval = std::chrono::seconds(600);

class Cache {
public:
    explicit Cache(Duration defaultLifetime = kDefaultLifetime, Duration purgeInterval = kPurgeInterval);
    ~Cache();  // stops the purge thread
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // lifetime 0 means the default; a negative lifetime never expires.
    template <class T>
    void Set(std::string key, std::shared_ptr<const T> value, Duration lifetime = Duration::zero()) {
        put(std::move(key), Item{std::move(value), typeid(T), {}}, lifetime);
    }
    // The live value under key, or null (also when it was stored as another type).
    template <class T>
    std::shared_ptr<const T> Get(std::string_view key) const {
        std::shared_ptr<const void> v = find(key, typeid(T));
        return std::static_pointer_cast<const T>(v);
    }

    void Delete(std::string_view key);
    void Clear();
    // Drops every expired value now; gives how many went.
    std::size_t Purge();
    // Values held, expired ones not yet purged included.
    std::size_t Size() const;

    // Tests replace the clock to move time without waiting.
    void SetClock(std::function<Clock::time_point()> now);

private:
    struct Item {
        std::shared_ptr<const void> value;
        std::type_index type;
        Clock::time_point expires;  // max() for never
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    void put(std::string key, Item item, Duration lifetime);
    std::shared_ptr<const void> find(std::string_view key, std::type_index type) const;
    Clock::time_point now() const;
    void purgeLoop();

    const Duration defaultLifetime_;
    const Duration purgeInterval_;

    mutable std::shared_mutex mu_;
    std::unordered_map<std::string, Item, Hash, std::equal_to<>> items_;
    std::function<Clock::time_point()> clock_;  // guarded by mu_

    std::mutex stopMu_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    std::thread purger_;
};

// The process-wide cache: default lifetime 300 s, purged every 600 s. It
// lives until the process ends; its purge thread never delays an exit.
Cache& Shared();

}  // namespace pellix::memcache
