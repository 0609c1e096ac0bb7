// The MD5_* calls are deprecated in OpenSSL 3 but remain its only MD5 that
// needs no allocation: through EVP every signature check allocated and
// freed digest contexts several times, on every download.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "sign/sign.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>

#include <openssl/crypto.h>
#include <openssl/md5.h>

#include "conf/conf.hpp"

namespace pellix::sign {

namespace {

constexpr std::size_t kDigestHex = 32;
using DigestText = std::array<char, kDigestHex>;

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// HMAC-MD5 (RFC 2104) with the key's inner and outer pad blocks hashed once
// per thread and key, so a signature costs two MD5 blocks and no allocation.
class KeyedMac {
public:
    DigestText Hex(const std::string& key, std::string_view path, std::string_view expire) {
        if (!keyed_ || key != key_) rekey(key);
        MD5_CTX inner = inner_;
        MD5_Update(&inner, path.data(), path.size());
        MD5_Update(&inner, expire.data(), expire.size());
        unsigned char innerDigest[MD5_DIGEST_LENGTH];
        MD5_Final(innerDigest, &inner);
        MD5_CTX outer = outer_;
        MD5_Update(&outer, innerDigest, sizeof innerDigest);
        unsigned char mac[MD5_DIGEST_LENGTH];
        MD5_Final(mac, &outer);

        static constexpr char kHex[] = "0123456789abcdef";
        DigestText out;
        for (std::size_t i = 0; i < MD5_DIGEST_LENGTH; ++i) {
            out[2 * i] = kHex[mac[i] >> 4];
            out[2 * i + 1] = kHex[mac[i] & 15];
        }
        return out;
    }

private:
    void rekey(const std::string& key) {
        unsigned char block[MD5_CBLOCK] = {};
        if (key.size() > MD5_CBLOCK) {
            MD5(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block);
        } else {
            std::memcpy(block, key.data(), key.size());
        }
        unsigned char pad[MD5_CBLOCK];
        for (std::size_t i = 0; i < MD5_CBLOCK; ++i) pad[i] = block[i] ^ 0x36;
        MD5_Init(&inner_);
        MD5_Update(&inner_, pad, sizeof pad);
        for (std::size_t i = 0; i < MD5_CBLOCK; ++i) pad[i] = block[i] ^ 0x5c;
        MD5_Init(&outer_);
        MD5_Update(&outer_, pad, sizeof pad);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
        key_ = key;
        keyed_ = true;
    }

    MD5_CTX inner_{};
    MD5_CTX outer_{};
    std::string key_;
    bool keyed_ = false;
};

// Lower-case hex of HMAC-MD5(sign key, path + expire).
DigestText digestHex(std::string_view path, std::string_view expire) {
    thread_local KeyedMac keyed;
    return keyed.Hex(conf::AppConf.Secure.SignKey, path, expire);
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
    const DigestText digest = digestHex(path, expiry);
    return std::string(digest.data(), digest.size()) + expiry;
}

Result<void> Check(std::string_view path, std::string_view sig, bool signingOn) {
    if (!signingOn) return {};
    if (sig.size() < kDigestHex) return Fail("sign missing or malformed");
    const std::string_view digest = sig.substr(0, kDigestHex);
    const std::string_view expire = sig.substr(kDigestHex);
    const DigestText expected = digestHex(path, expire);
    if (CRYPTO_memcmp(expected.data(), digest.data(), kDigestHex) != 0) {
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
