#pragma once
// A per-operation call limiter: each operation name has a fixed window that
// lets at most MaxCount calls pass, starting at the first call after the
// previous window ran out. Names without a limit always pass.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace pellix::apilimit {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct ApiLimit {
    std::int64_t MaxCount = 0;
    std::chrono::nanoseconds Interval{0};
    std::int64_t Tokens = 0;
    std::chrono::steady_clock::time_point LastTick = {};
};

// Safe to share between threads: one mutex guards every window; it is held
// only for the bookkeeping, never across a call.
class ApiRateLimiter {
public:
    explicit ApiRateLimiter(Clock now = &std::chrono::steady_clock::now) : now_(std::move(now)) {}

    // Installs full windows for the given names (only MaxCount and Interval
    // are read), replacing those of the same names.
    void SetLimit(const std::map<std::string, ApiLimit>& limits);
    // Takes one call from the name's window; false when it is used up.
    bool Allow(const std::string& name);

private:
    Clock now_;
    std::mutex mu_;
    std::map<std::string, ApiLimit, std::less<>> limits_;
};

}  // namespace pellix::apilimit
