#include "sign/sign.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "conf/conf.hpp"

namespace pellix::sign {

namespace {

constexpr std::size_t kDigestHex = 32;

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Lower-case hex of HMAC-MD5(sign key, path + expire).
std::string digestHex(std::string_view path, std::string_view expire) {
    std::string message;
    message.reserve(path.size() + expire.size());
    message.append(path).append(expire);
    const std::string& key = conf::AppConf.Secure.SignKey;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &macLen);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(2 * macLen, '0');
    for (unsigned int i = 0; i < macLen; ++i) {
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
    if (CRYPTO_memcmp(expected.data(), digest.data(), kDigestHex) != 0) return Fail("sign mismatch");
    if (!expire.empty()) {
        std::int64_t expiry = 0;
        if (!parseExpiry(expire, expiry)) return Fail("sign expiry malformed");
        if (nowSeconds() > expiry) return Fail("sign expired");
    }
    return {};
}

}  // namespace pellix::sign
