#include "logic/verified_credentials.hpp"

#include <cstring>

#include "util/random.hpp"

namespace pellix::logic {

namespace {

constexpr std::size_t kKeyLength = 32;
// Accounts signing in within one lifetime; only successful sign-ins count.
constexpr std::size_t kCapacity = 1024;
// A change made by another process (--reset-admin-password beside a running
// server, an edit of the database) is not announced to this one: an old
// password keeps working for at most this long after it.
constexpr auto kLifetime = std::chrono::seconds(5);

}  // namespace

VerifiedCredentials::VerifiedCredentials(std::size_t capacity, Clock::duration lifetime)
    : capacity_(capacity), lifetime_(lifetime), mac_(util::GenRandStr(kKeyLength)) {}

std::size_t VerifiedCredentials::KeyHash::operator()(const Key& key) const {
    // The key is a MAC: any of its bytes are as good as a hash.
    std::size_t h = 0;
    std::memcpy(&h, key.data(), sizeof h);
    return h;
}

VerifiedCredentials::Key VerifiedCredentials::keyOf(std::string_view username, std::string_view password) const {
    // The name's length first, so that no other split of the same bytes
    // into name and password gives the same key.
    const std::uint64_t nameLength = username.size();
    char length[sizeof nameLength];
    std::memcpy(length, &nameLength, sizeof length);
    return mac_.Sum({std::string_view(length, sizeof length), username, password});
}

VerifiedCredentials::Key VerifiedCredentials::storedHashOf(const model::User& account) const {
    const std::uint64_t saltLength = account.Salt.size();
    char length[sizeof saltLength];
    std::memcpy(length, &saltLength, sizeof length);
    return mac_.Sum({std::string_view(length, sizeof length), account.Salt, account.EncryptPwd});
}

bool VerifiedCredentials::good(const Entry& e, Clock::time_point at) const {
    return e.generation == Generation() && at < e.expires;
}

std::optional<VerifiedCredentials::Hit> VerifiedCredentials::Find(std::string_view username,
                                                                  std::string_view password,
                                                                  std::string_view clientIP, const util::Time& now,
                                                                  Clock::time_point at) {
    const Key key = keyOf(username, password);
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    // A stale entry stays for Vouches.
    if (it == entries_.end() || !good(it->second, at)) return std::nullopt;
    model::User& u = it->second.account;
    Hit hit;
    if (u.LoginIp != clientIP || u.LoginTime.unixSeconds != now.unixSeconds) {
        u.LoginIp = std::string(clientIP);
        u.LoginTime = now;
        hit.recordDue = true;
    }
    hit.account = u;
    return hit;
}

bool VerifiedCredentials::Vouches(std::string_view username, std::string_view password,
                                  const model::User& account) {
    if (account.EncryptPwd.empty()) return false;
    const Key key = keyOf(username, password);
    const Key stored = storedHashOf(account);
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.account.ID == account.ID && it->second.storedHash == stored;
}

void VerifiedCredentials::Remember(std::string_view username, std::string_view password, const model::User& account,
                                   std::uint64_t generation, Clock::time_point at) {
    Entry e{account, generation, at + lifetime_, storedHashOf(account)};
    e.account.Password.clear();
    e.account.Salt.clear();
    e.account.EncryptPwd.clear();
    const Key key = keyOf(username, password);
    std::lock_guard lock(mu_);
    if (entries_.size() >= capacity_ && !entries_.contains(key)) {
        std::erase_if(entries_, [&](const auto& kv) { return !good(kv.second, at); });
        if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
    }
    entries_.insert_or_assign(key, std::move(e));
}

VerifiedCredentials& verifiedCredentials() {
    static VerifiedCredentials cache(kCapacity, kLifetime);
    return cache;
}

}  // namespace pellix::logic
