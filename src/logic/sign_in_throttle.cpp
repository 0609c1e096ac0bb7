/*
 * Turns recent failures per address and per account into waiting times. Admit checks both counts
 * and may enter the attempt as a failure in advance; its Admission must reach Settle, which keeps,
 * adds or takes back that failure. Both tables change under one lock.
 */
#include "logic/sign_in_throttle.hpp"

#include <algorithm>

namespace pellix::logic {

SignInThrottle::SignInThrottle(Policy policy)
    : policy_(policy), addresses_(policy.addressCapacity), accounts_(policy.accountCapacity) {}

SignInThrottle::Policy SignInThrottle::PolicyOf(const conf::ThrottleSettings& settings) {
    Policy p;
    p.addressFreeFailures = settings.addressFailures;
    p.accountFreeFailures = settings.accountFailures;
    p.firstDelay = settings.firstDelay;
    p.longestDelay = settings.longestDelay;
    p.window = settings.window;
    return p;
}

SignInThrottle::Failures* SignInThrottle::Table::Find(std::string_view key, Clock::time_point now,
                                                      Clock::duration window) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    Failures& f = it->second->second;
    // Expiry is lazy: an outdated entry stays until it is looked up, restarted by a new failure or
    // pushed out by capacity.
    if (now - f.last >= window) {
        Erase(key);
        return nullptr;
    }
    return &f;
}

void SignInThrottle::Table::AddFailure(std::string_view key, Clock::time_point now, Clock::duration window) {
    // With no capacity the eviction below would call back() on an empty list.
    if (capacity_ == 0) return;
    auto it = index_.find(key);
    if (it != index_.end()) {
        // Splicing moves the node without invalidating its iterator, so the index needs no update.
        order_.splice(order_.begin(), order_, it->second);
    } else {
        if (order_.size() >= capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(std::string(key), Failures{});
        // The key must view the list's own string, since the caller's text may not outlive this
        // call.
        index_.emplace(order_.front().first, order_.begin());
    }
    Failures& f = order_.front().second;
    if (now - f.last >= window) f.count = 0;  // a count from before the window starts over
    ++f.count;
    f.last = now;
}

void SignInThrottle::Table::Erase(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    const Order::iterator entry = it->second;
    index_.erase(it);  // before its key's text goes with the entry
    order_.erase(entry);
}

// Lowers the count but leaves the time of the last failure and the place in the order. Entries at
// zero are removed, so a stored count is at least 1 and the decrement cannot wrap.
void SignInThrottle::Table::TakeOne(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    if (--it->second->second.count == 0) Erase(key);
}

SignInThrottle::Clock::duration SignInThrottle::delayAfter(unsigned failures, unsigned freeFailures) const {
    if (failures < freeFailures) return Clock::duration::zero();
    // The check above keeps this subtraction from wrapping, and the limit of 30 keeps the shift in
    // range. With the default policy for addresses, 5 failures give 1 s, 6 give 2 s, 13 give 256
    // s, and 14 would give 512 s but are cut to 300 s.
    const unsigned doublings = std::min(failures - freeFailures, 30u);
    const auto delay = policy_.firstDelay * (std::int64_t{1} << doublings);
    return std::min<Clock::duration>(delay, policy_.longestDelay);
}

std::expected<SignInThrottle::Admission, SignInThrottle::Clock::duration> SignInThrottle::Admit(
    std::string_view address, std::string_view account, Clock::time_point now) {
    std::lock_guard lock(mu_);
    const Failures* byAddress = addresses_.Find(address, now, policy_.window);
    if (byAddress == nullptr) return Admission{false};
    Clock::time_point allowed =
        byAddress->last + delayAfter(byAddress->count, policy_.addressFreeFailures);
    // Only here: an address without failures never waits for the account.
    if (const Failures* byAccount = accounts_.Find(account, now, policy_.window)) {
        allowed = std::max(allowed, byAccount->last + delayAfter(byAccount->count, policy_.accountFreeFailures));
    }
    // A refused attempt adds no failure, so retrying early does not lengthen the wait: with a 1 s
    // delay, a try after 0.4 s is told 0.6 s.
    if (allowed > now) return std::unexpected(allowed - now);
    addresses_.AddFailure(address, now, policy_.window);
    accounts_.AddFailure(account, now, policy_.window);
    return Admission{true};
}

void SignInThrottle::Settle(std::string_view address, std::string_view account, Admission admission,
                            Outcome outcome, Clock::time_point now) {
    std::lock_guard lock(mu_);
    switch (outcome) {
        case Outcome::Succeeded:
            addresses_.Erase(address);
            if (admission.counted) accounts_.TakeOne(account);
            return;
        case Outcome::Failed:
            // Admit already entered this failure; adding it again would count one guess twice.
            if (admission.counted) return;
            addresses_.AddFailure(address, now, policy_.window);
            accounts_.AddFailure(account, now, policy_.window);
            return;
        case Outcome::Undecided:
            if (!admission.counted) return;
            addresses_.TakeOne(address);
            accounts_.TakeOne(account);
            return;
    }
}

}  // namespace pellix::logic
