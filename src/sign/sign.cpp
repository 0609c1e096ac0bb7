#include "sign/sign.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "conf/conf.hpp"

namespace pellix::sign {

namespace {

constexpr std::size_t kDigestHex = 32;

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// HMAC-MD5 keyed once per thread: the one-shot HMAC() looks the algorithms
// up in the provider tables, under their lock, on every call.
class KeyedMac {
public:
    bool Compute(const std::string& key, std::string_view message, unsigned char* mac, std::size_t& macLen) {
        static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (hmac == nullptr) return false;
        if (!ctx_ || key != key_) {
            ctx_.reset(EVP_MAC_CTX_new(hmac));
            if (!ctx_) return false;
            char digest[] = "MD5";
            const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
            if (EVP_MAC_init(ctx_.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1) {
                ctx_.reset();
                return false;
            }
            key_ = key;
        } else if (EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr) != 1) {
            ctx_.reset();
            return false;
        }
        return EVP_MAC_update(ctx_.get(), reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
               EVP_MAC_final(ctx_.get(), mac, &macLen, EVP_MAX_MD_SIZE) == 1;
    }

private:
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx_;
    std::string key_;
};

// Lower-case hex of HMAC-MD5(sign key, path + expire).
std::string digestHex(std::string_view path, std::string_view expire) {
    std::string message;
    message.reserve(path.size() + expire.size());
    message.append(path).append(expire);
    const std::string& key = conf::AppConf.Secure.SignKey;
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t macLen = 0;
    thread_local KeyedMac keyed;
    // Without MD5 in the crypto library nothing can be signed; the empty
    // digest then matches no signature.
    if (!keyed.Compute(key, message, mac, macLen)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(2 * macLen, '0');
    for (std::size_t i = 0; i < macLen; ++i) {
        out[2 * i] = kHex[mac[i] >> 4];
        out[2 * i + 1] = kHex[mac[i] & 15];
    }
    return out;
}

// A non-negative decimal that fits 64 bits.
bool parseExpiry(std::string_view text, std::int64_t& out) {
    out = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        const int digit = ch - '0';
        if (out > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
        out = out * 10 + digit;
    }
    return true;
}

}  // namespace

std::string Gen(std::string_view path, std::string_view expire, std::int64_t lifetimeHours) {
    std::string expiry(expire);
    if (lifetimeHours > 0 && expiry.empty()) {
        // Lifetimes beyond any calendar are clamped rather than wrapped.
        constexpr std::int64_t kMaxHours = std::numeric_limits<std::int64_t>::max() / 3600 / 2;
        expiry = std::to_string(nowSeconds() + std::min(lifetimeHours, kMaxHours) * 3600);
    }
    return digestHex(path, expiry) + expiry;
}

Result<void> Check(std::string_view path, std::string_view sig, bool signingOn) {
    if (!signingOn) return {};
    if (sig.size() < kDigestHex) return Fail("sign missing or malformed");
    const std::string_view digest = sig.substr(0, kDigestHex);
    const std::string_view expire = sig.substr(kDigestHex);
    const std::string expected = digestHex(path, expire);
    if (expected.size() != kDigestHex || CRYPTO_memcmp(expected.data(), digest.data(), kDigestHex) != 0) {
        return Fail("sign mismatch");
    }
    if (!expire.empty()) {
        std::int64_t expiry = 0;
        if (!parseExpiry(expire, expiry)) return Fail("sign expiry malformed");
        if (nowSeconds() > expiry) return Fail("sign expired");
    }
    return {};
}

}  // namespace pellix::sign
