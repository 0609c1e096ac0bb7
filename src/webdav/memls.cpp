// The in-memory lock system: a node for every locked path and each of its
// ancestors up to "/", a map from token to lock, and a min-heap of the locks
// that expire. Expired locks are collected at the start of each operation,
// so nothing runs in the background.

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/random.hpp"
#include "webdav/handler_path.hpp"
#include "webdav/lock_system.hpp"

namespace pellix::webdav {

namespace {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

struct memLSNode {
    LockDetails details;
    std::string token;        // empty for a node that only stands for an ancestor
    int refCount = 0;         // locks at this path or below it
    LockTime expiry{};
    std::ptrdiff_t byExpiryIndex = -1;
    bool held = false;        // a request is using the lock between Confirm and its release
};

// A binary min-heap by expiry that keeps each node's position in the node,
// so any node can be taken out in logarithmic time.
class ExpiryHeap {
public:
    bool Empty() const { return nodes_.empty(); }
    memLSNode* Top() const { return nodes_.front(); }

    void Push(memLSNode* n) {
        n->byExpiryIndex = static_cast<std::ptrdiff_t>(nodes_.size());
        nodes_.push_back(n);
        up(nodes_.size() - 1);
    }

    // Takes the node out if it is in the heap.
    void Remove(memLSNode* n) {
        if (n->byExpiryIndex < 0) return;
        const auto i = static_cast<std::size_t>(n->byExpiryIndex);
        const std::size_t last = nodes_.size() - 1;
        if (i != last) swap(i, last);
        nodes_.pop_back();
        n->byExpiryIndex = -1;
        if (i < nodes_.size()) {
            down(i);
            up(i);
        }
    }

private:
    bool less(std::size_t a, std::size_t b) const { return nodes_[a]->expiry < nodes_[b]->expiry; }
    void swap(std::size_t a, std::size_t b) {
        std::swap(nodes_[a], nodes_[b]);
        nodes_[a]->byExpiryIndex = static_cast<std::ptrdiff_t>(a);
        nodes_[b]->byExpiryIndex = static_cast<std::ptrdiff_t>(b);
    }
    void up(std::size_t i) {
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!less(i, parent)) break;
            swap(i, parent);
            i = parent;
        }
    }
    void down(std::size_t i) {
        for (;;) {
            std::size_t smallest = i;
            const std::size_t l = 2 * i + 1, r = l + 1;
            if (l < nodes_.size() && less(l, smallest)) smallest = l;
            if (r < nodes_.size() && less(r, smallest)) smallest = r;
            if (smallest == i) return;
            swap(i, smallest);
            i = smallest;
        }
    }

    std::vector<memLSNode*> nodes_;
};

// Calls f on path, its parent, and so on up to "/" (path is clean and
// begins with "/").
template <class F>
void walkToRoot(std::string_view path, F&& f) {
    for (;;) {
        f(path);
        if (path == "/") return;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    }
}

// "urn:uuid:" and a version 4 UUID: 122 random bits.
std::string newToken() {
    unsigned char b[16];
    util::FillRandom(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
    }
    return out;
}

LockTime expiryAfter(LockTime now, LockDuration d) {
    // Timeouts are at most 2^32 seconds, far below the clock's range; the
    // bound keeps an absurd duration from wrapping around into the past.
    if (d > std::chrono::duration_cast<LockDuration>(LockTime::max() - now)) return LockTime::max();
    return now + d;
}

// Safe to share between threads: mu_ guards every field for the whole of
// each operation, release callbacks included.
class memLS final : public LockSystem, public std::enable_shared_from_this<memLS> {
public:

    Result<LockRelease> Claim(LockTime now, std::string_view name0, std::string_view name1, bool wholeTree,
                              std::span<const std::string> tokens) override {
        std::lock_guard lock(mu_);
        collectExpired(now);

        std::vector<memLSNode*> met;
        std::vector<std::string> free;  // names that meet no lock
        for (std::string_view name : {name0, name1}) {
            if (name.empty()) continue;
            const std::size_t before = met.size();
            meet(slashClean(name), wholeTree, met);
            if (met.size() == before) free.push_back(slashClean(name));
        }
        std::sort(met.begin(), met.end());
        met.erase(std::unique(met.begin(), met.end()), met.end());
        for (const memLSNode* n : met) {
            if (std::find(tokens.begin(), tokens.end(), n->token) == tokens.end()) return Fail(std::string(kErrLocked));
            if (n->held) return Fail(std::string(kErrConfirmationFailed));
        }
        std::vector<std::string> temporary;
        for (const std::string& name : free) {
            LockDetails details;
            details.Root = name;
            details.ZeroDepth = !wholeTree;
            auto token = createLocked(now, details);
            if (!token) {
                for (const std::string& t : temporary) remove(byToken_.at(t));
                return Fail(std::move(token.error()));
            }
            temporary.push_back(std::move(*token));
        }
        for (memLSNode* n : met) {
            n->held = true;
            byExpiry_.Remove(n);
        }
        return LockRelease([self = shared_from_this(), met = std::move(met), temporary = std::move(temporary)] {
            std::lock_guard lock(self->mu_);
            for (memLSNode* n : met) self->unhold(n);
            for (const std::string& t : temporary) {
                if (auto it = self->byToken_.find(t); it != self->byToken_.end()) self->remove(it->second);
            }
        });
    }

    Result<std::string> Create(LockTime now, LockDetails details) override {
        std::lock_guard lock(mu_);
        collectExpired(now);
        return createLocked(now, std::move(details));
    }

private:
    // The locks a change of name meets, added to met: the one on name, one
    // of depth infinity above it, and for a whole tree every one below it.
    void meet(const std::string& name, bool wholeTree, std::vector<memLSNode*>& met) const {
        bool atName = true;
        walkToRoot(name, [&](std::string_view p) {
            const bool isName = std::exchange(atName, false);
            auto it = byName_.find(p);
            if (it == byName_.end() || it->second->token.empty()) return;
            if (isName || !it->second->details.ZeroDepth) met.push_back(it->second.get());
        });
        if (!wholeTree) return;
        for (const auto& [token, n] : byToken_) {
            const std::string& root = n->details.Root;
            const bool below = name == "/" ? root != "/" : root.size() > name.size() && root.starts_with(name) &&
                                                               root[name.size()] == '/';
            if (below) met.push_back(n);
        }
    }

    Result<std::string> createLocked(LockTime now, LockDetails details) {
        details.Root = slashClean(details.Root);
        if (!canCreate(details.Root, details.ZeroDepth)) return Fail(std::string(kErrLocked));

        memLSNode* n = nullptr;
        walkToRoot(details.Root, [&](std::string_view p) {
            auto it = byName_.find(p);
            if (it == byName_.end()) it = byName_.emplace(std::string(p), std::make_unique<memLSNode>()).first;
            ++it->second->refCount;
            if (!n) n = it->second.get();  // the first path is the root itself
        });
        do {
            n->token = newToken();
        } while (byToken_.contains(n->token));
        byToken_.emplace(n->token, n);
        n->details = std::move(details);
        if (n->details.Duration >= LockDuration::zero()) {
            n->expiry = expiryAfter(now, n->details.Duration);
            byExpiry_.Push(n);
        }
        return n->token;
    }

public:
    Result<LockDetails> Refresh(LockTime now, std::string_view token, LockDuration duration) override {
        std::lock_guard lock(mu_);
        collectExpired(now);

        auto it = byToken_.find(token);
        if (it == byToken_.end()) return Fail(std::string(kErrNoSuchLock));
        memLSNode* n = it->second;
        if (n->held) return Fail(std::string(kErrLocked));

        byExpiry_.Remove(n);
        n->details.Duration = duration;
        if (duration >= LockDuration::zero()) {
            n->expiry = expiryAfter(now, duration);
            byExpiry_.Push(n);
        }
        return n->details;
    }

    Result<void> Unlock(LockTime now, std::string_view token) override {
        std::lock_guard lock(mu_);
        collectExpired(now);

        auto it = byToken_.find(token);
        if (it == byToken_.end()) return Fail(std::string(kErrNoSuchLock));
        if (it->second->held) return Fail(std::string(kErrLocked));
        remove(it->second);
        return {};
    }

    Result<LockDetails> Find(LockTime now, std::string_view token) override {
        std::lock_guard lock(mu_);
        collectExpired(now);
        auto it = byToken_.find(token);
        if (it == byToken_.end()) return Fail(std::string(kErrNoSuchLock));
        return it->second->details;
    }

private:
    void collectExpired(LockTime now) {
        while (!byExpiry_.Empty() && byExpiry_.Top()->expiry <= now) remove(byExpiry_.Top());
    }

    // A lock on root may exist unless the root is locked itself, a lock that
    // reaches below the root would cover another lock, or an ancestor holds
    // a lock that reaches down to the root.
    bool canCreate(std::string_view root, bool zeroDepth) const {
        bool atRoot = true;
        bool ok = true;
        walkToRoot(root, [&](std::string_view p) {
            const bool isRoot = std::exchange(atRoot, false);
            auto it = byName_.find(p);
            if (!ok || it == byName_.end()) return;
            const memLSNode& n = *it->second;
            if (isRoot) {
                if (!n.token.empty() || !zeroDepth) ok = false;
            } else if (!n.token.empty() && !n.details.ZeroDepth) {
                ok = false;
            }
        });
        return ok;
    }

    void unhold(memLSNode* n) {
        n->held = false;
        // Back under its old expiry, which may have passed meanwhile: the
        // next operation collects it then.
        if (n->details.Duration >= LockDuration::zero()) byExpiry_.Push(n);
    }

    void remove(memLSNode* n) {
        byToken_.erase(n->token);
        n->token.clear();
        n->held = false;
        byExpiry_.Remove(n);
        // The walk may delete n itself, so it walks a copy of the root.
        const std::string root = std::exchange(n->details, LockDetails{}).Root;
        walkToRoot(root, [&](std::string_view p) {
            auto it = byName_.find(p);
            if (it != byName_.end() && --it->second->refCount == 0) byName_.erase(it);
        });
    }

    std::mutex mu_;
    StringMap<std::unique_ptr<memLSNode>> byName_;
    StringMap<memLSNode*> byToken_;
    ExpiryHeap byExpiry_;
};

}  // namespace

std::shared_ptr<LockSystem> NewMemLS() { return std::make_shared<memLS>(); }

}  // namespace pellix::webdav
