#pragma once
// Recently verified sign-ins of clients that send their password with every
// request (WebDAV), so that a repeated request neither reads the account nor
// hashes the password again.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/records.hpp"
#include "util/hmac.hpp"
#include "util/time.hpp"

namespace pellix::logic {

// Neither the password nor an unkeyed hash of it is kept: an entry is found
// by an HMAC of name and password under a key drawn at random for the
// process. Only successful sign-ins are remembered, so a wrong password is
// always checked against the database. An entry is good while no account
// has changed in this process since it was verified (Invalidate) and for at
// most its lifetime.
//
// Past that, the entry still vouches for its password against the stored
// hash it was verified with (kept as an HMAC of the stored salt and hash):
// while the account read afresh holds the same hash, the password is
// right without computing the hash again. Hashes are made to be slow, and a
// WebDAV client would otherwise pay one every lifetime.
//
// Safe to share between threads: mu_ guards the entries, the generation is
// atomic.
class VerifiedCredentials {
public:
    using Clock = std::chrono::steady_clock;

    VerifiedCredentials(std::size_t capacity, Clock::duration lifetime);

    // What a sign-in needs of the cache: the account as verified, and
    // whether this request must record its address and time because they
    // differ (to the second) from those last recorded through this entry.
    struct Hit {
        model::User account;
        bool recordDue = false;
    };
    // The entry of these credentials, when it is still good. When a record
    // is due the entry takes the new address and time, so that concurrent
    // requests of one client write it once.
    std::optional<Hit> Find(std::string_view username, std::string_view password, std::string_view clientIP,
                            const util::Time& now, Clock::time_point at);

    // The generation to pass to Remember: take it before the account is read.
    std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
    // Whether these credentials were verified against the stored salt and
    // hash that account (read afresh) holds, in an entry good or not.
    bool Vouches(std::string_view username, std::string_view password, const model::User& account);
    // Remembers a sign-in verified against the account as read under
    // generation (its salt and hash are not kept, only their HMAC).
    void Remember(std::string_view username, std::string_view password, const model::User& account,
                  std::uint64_t generation, Clock::time_point at);
    // Every entry verified so far stops being good: call after any change
    // to an account.
    void Invalidate() { generation_.fetch_add(1, std::memory_order_acq_rel); }

private:
    struct Entry {
        model::User account;
        std::uint64_t generation = 0;
        Clock::time_point expires;
        util::HmacSha256::Digest storedHash;  // of the account's salt and hash
    };
    using Key = util::HmacSha256::Digest;
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    Key keyOf(std::string_view username, std::string_view password) const;
    Key storedHashOf(const model::User& account) const;
    bool good(const Entry& e, Clock::time_point at) const;

    const std::size_t capacity_;
    const Clock::duration lifetime_;
    const util::HmacSha256 mac_;
    std::atomic<std::uint64_t> generation_{0};
    std::mutex mu_;
    std::unordered_map<Key, Entry, KeyHash> entries_;  // guarded by mu_
};

// The process's cache of WebDAV sign-ins.
VerifiedCredentials& verifiedCredentials();

}  // namespace pellix::logic
