#include "sign/sign.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <string>

#include <openssl/crypto.h>

#include "conf/conf.hpp"
#include "util/hmac.hpp"

namespace pellix::sign {

namespace {

constexpr std::size_t kDigestHex = 32;
using DigestText = std::array<char, kDigestHex>;

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Names what the text signs, so a signature made for some other use of the
// key never passes as a link's.
constexpr std::string_view kPurpose = "pellix download link\n";

// The decimal length of a field and ":", in front of it.
struct LengthPrefix {
    std::array<char, 24> text{};
    std::size_t size = 0;

    explicit LengthPrefix(std::size_t n) {
        std::array<char, 20> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0) text[size++] = digits[--count];
        text[size++] = ':';
    }
    std::string_view view() const { return {text.data(), size}; }
};

// Lower-case hex of the first half of HMAC-SHA256(sign key, purpose and the
// three fields, each after its length).
DigestText digestHex(std::string_view path, std::string_view expire, std::string_view guard) {
    thread_local util::MacUnderSetting<util::Sha256> mac;
    const LengthPrefix pathLength(path.size()), expireLength(expire.size()), guardLength(guard.size());
    const auto digest = mac.Under(conf::AppConf.Secure.SignKey)
                            .Sum({kPurpose, pathLength.view(), path, expireLength.view(), expire,
                                  guardLength.view(), guard});
    static constexpr char kHex[] = "0123456789abcdef";
    DigestText out;
    for (std::size_t i = 0; i < kDigestHex / 2; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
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

std::string Gen(std::string_view path, std::string_view expire, std::int64_t lifetimeHours, std::string_view guard) {
    std::string expiry(expire);
    if (lifetimeHours > 0 && expiry.empty()) {
        // Lifetimes beyond any calendar are clamped rather than wrapped.
        constexpr std::int64_t kMaxHours = std::numeric_limits<std::int64_t>::max() / 3600 / 2;
        expiry = std::to_string(nowSeconds() + std::min(lifetimeHours, kMaxHours) * 3600);
    }
    const DigestText digest = digestHex(path, expiry, guard);
    return std::string(digest.data(), digest.size()) + expiry;
}

Result<void> Check(std::string_view path, std::string_view sig, bool signingOn, std::string_view guard) {
    if (!signingOn) return {};
    if (sig.size() < kDigestHex) return Fail("sign missing or malformed");
    const std::string_view digest = sig.substr(0, kDigestHex);
    const std::string_view expire = sig.substr(kDigestHex);
    const DigestText expected = digestHex(path, expire, guard);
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
