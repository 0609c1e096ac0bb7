#pragma once
// Slowing down password guessing: attempts from one address, or at one
// account (or one folder's password), wait longer and longer after repeated
// failures.

#include <chrono>
#include <cstddef>
#include <expected>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "conf/throttle_settings.hpp"

namespace pellix::logic {

// After the free failures, the next attempt must wait the first delay after
// the last one, each further failure doubling it up to the longest. A
// failure count is forgotten a window after its last failure. From an
// address that has failed already, an attempt counts as a failure from the
// moment it is let in until it is settled as a success, so that a burst of
// simultaneous guesses from there is held back after the first; an address
// that has not failed may sign in on many connections at once (a WebDAV
// client's first requests), its failures counted as they are found.
//
// The owner is not locked out by someone guessing at the owner's account:
// the account's delay applies only to addresses that have failures of their
// own, so a sign-in from an address that has not failed goes through
// whatever the account's count. A success clears its address's count, and
// takes only itself off the account's (an owner signing in all the time
// must not keep the guesser's count at zero).
//
// The same class throttles guesses at folder passwords, one instance per
// kind of password (GuessThrottles): there the "account" is the folder whose
// password is guessed.
//
// Memory is bounded: each table keeps at most its capacity of addresses or
// account names, the least recently failed dropped first.
//
// Safe to share between threads: mu_ guards both tables.
class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        unsigned addressFreeFailures = 5;
        unsigned accountFreeFailures = 10;
        Clock::duration firstDelay = std::chrono::seconds(1);
        Clock::duration longestDelay = std::chrono::minutes(5);
        Clock::duration window = std::chrono::minutes(15);
        std::size_t addressCapacity = 4096;
        std::size_t accountCapacity = 1024;
    };

    explicit SignInThrottle(Policy policy);

    // The policy config.ini sets ([secure] throttle_*), with the capacities
    // of Policy.
    static Policy PolicyOf(const conf::ThrottleSettings& settings);

    // An attempt let in; Settle it when its outcome is known.
    struct Admission {
        bool counted = false;  // already counted as a failure
    };
    enum class Outcome {
        Succeeded,  // the address's count goes, and the account's loses this attempt
        Failed,     // a wrong password (or a disabled account's right one)
        Undecided,  // the server could not tell (its database failed): not counted
    };

    // Whether an attempt from address for account may go on at now; when it
    // may not, how long until it may (the attempt is then not counted).
    std::expected<Admission, Clock::duration> Admit(std::string_view address, std::string_view account,
                                                    Clock::time_point now);
    void Settle(std::string_view address, std::string_view account, Admission admission, Outcome outcome,
                Clock::time_point now);
private:
    struct Failures {
        unsigned count = 0;
        Clock::time_point last;
    };
    // Failure counts by key, the least recently failed first out when full.
    class Table {
    public:
        explicit Table(std::size_t capacity) : capacity_(capacity) {}
        // The key's count, when it has one still inside the window.
        Failures* Find(std::string_view key, Clock::time_point now, Clock::duration window);
        void AddFailure(std::string_view key, Clock::time_point now, Clock::duration window);
        void Erase(std::string_view key);
        // One failure fewer (none left: the key goes).
        void TakeOne(std::string_view key);

    private:
        using Order = std::list<std::pair<std::string, Failures>>;
        std::size_t capacity_;
        Order order_;  // most recent failure first
        std::unordered_map<std::string_view, Order::iterator> index_;  // keys point into order_
    };

    Clock::duration delayAfter(unsigned failures, unsigned freeFailures) const;

    const Policy policy_;
    std::mutex mu_;
    Table addresses_;  // guarded by mu_
    Table accounts_;   // guarded by mu_
};

}  // namespace pellix::logic
