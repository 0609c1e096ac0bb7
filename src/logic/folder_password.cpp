#include "logic/folder_password.hpp"

#include <openssl/crypto.h>

#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include "model/db.hpp"
#include "util/hmac.hpp"
#include "util/password_hash.hpp"
#include "util/random.hpp"

namespace pellix::logic {
namespace {

// Right passwords of folders, by an HMAC of the stored hash and the
// password under a key drawn for the process: neither is kept. A changed
// password has a new hash, so its entries are simply never found again.
// Safe to share between threads: mu_ guards the entries.
class OpenedFolders {
public:
    bool Contains(std::string_view stored, std::string_view sent) {
        const Key key = keyOf(stored, sent);
        std::lock_guard lock(mu_);
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        order_.splice(order_.begin(), order_, it->second);
        return true;
    }
    void Add(std::string_view stored, std::string_view sent) {
        const Key key = keyOf(stored, sent);
        std::lock_guard lock(mu_);
        if (index_.contains(key)) return;
        if (order_.size() >= kCapacity) {
            index_.erase(order_.back());
            order_.pop_back();
        }
        order_.push_front(key);
        index_.emplace(key, order_.begin());
    }

private:
    using Key = util::HmacSha256::Digest;
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::size_t h = 0;
            std::memcpy(&h, key.data(), sizeof h);  // a MAC: any bytes are a hash
            return h;
        }
    };
    static constexpr std::size_t kCapacity = 256;

    Key keyOf(std::string_view stored, std::string_view sent) const {
        const std::uint64_t storedLength = stored.size();
        char length[sizeof storedLength];
        std::memcpy(length, &storedLength, sizeof length);
        return mac_.Sum({std::string_view(length, sizeof length), stored, sent});
    }

    const util::HmacSha256 mac_{util::GenRandStr(32)};
    std::mutex mu_;
    std::list<Key> order_;                                           // guarded by mu_; most recent first
    std::unordered_map<Key, std::list<Key>::iterator, KeyHash> index_;  // guarded by mu_
};

OpenedFolders& openedFolders() {
    static OpenedFolders opened;
    return opened;
}

}  // namespace

bool FolderPasswordMatches(std::string_view stored, std::string_view sent) {
    if (sent.empty()) return stored.empty();
    if (!util::IsArgon2idHash(stored)) {
        return stored.size() == sent.size() && CRYPTO_memcmp(stored.data(), sent.data(), sent.size()) == 0;
    }
    if (openedFolders().Contains(stored, sent)) return true;
    if (!util::VerifyPassword(stored, sent)) return false;
    openedFolders().Add(stored, sent);
    return true;
}

Result<std::string> FolderPasswordToStore(std::string_view sent, std::string_view stored) {
    if (sent.empty()) return std::string();
    if (sent == stored && util::IsArgon2idHash(stored)) return std::string(stored);
    std::string hash = util::HashPassword(sent);
    if (hash.empty()) return Fail("the password could not be hashed");
    return hash;
}

Result<void> hashClearFolderPasswords() {
    auto settings = model::GetAllFolderSetting();
    if (!settings) return Fail(settings.error());
    for (model::FolderSetting& s : *settings) {
        if (s.Password.empty() || util::IsArgon2idHash(s.Password)) continue;
        auto hash = FolderPasswordToStore(s.Password, "");
        if (!hash) return Fail(hash.error());
        s.Password = std::move(*hash);
        if (auto saved = model::Save(s); !saved) return saved;
    }
    return {};
}

}  // namespace pellix::logic
