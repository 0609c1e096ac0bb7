/*
 * Counts calls per name in fixed windows: a call first refills a window that has run out, then
 * takes a token if one is left.
 */
#include "apilimit/apilimit.hpp"

namespace pellix::apilimit {

void ApiRateLimiter::SetLimit(const std::map<std::string, ApiLimit>& limits) {
    const auto now = now_();
    std::lock_guard lock(mu_);
    for (const auto& [name, given] : limits) {
        limits_[name] = ApiLimit{.MaxCount = given.MaxCount, .Interval = given.Interval,
                                 .Tokens = given.MaxCount, .LastTick = now};
    }
}

bool ApiRateLimiter::Allow(const std::string& name) {
    const auto now = now_();
    std::lock_guard lock(mu_);
    auto it = limits_.find(name);
    if (it == limits_.end()) return true;
    ApiLimit& l = it->second;
    // With MaxCount 2 and Interval 1s, a third call at 0.5s is refused, and one at 1.2s opens a
    // window lasting until 2.2s.
    if (now - l.LastTick >= l.Interval) {
        l.Tokens = l.MaxCount;
        l.LastTick = now;
    }
    if (l.Tokens <= 0) return false;
    --l.Tokens;
    return true;
}

}  // namespace pellix::apilimit
