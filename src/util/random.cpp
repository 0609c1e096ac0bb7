#include "util/random.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "util/fatal.hpp"

namespace pellix::util {

namespace {

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(kAlphabet.size() == 62);

// Bytes at or above the largest multiple of 62 are thrown away, so that every
// character is equally likely.
constexpr unsigned kAcceptBelow = 256 - 256 % kAlphabet.size();

}  // namespace

std::string GenRandStr(std::size_t n) {
    std::string out;
    out.reserve(n);
    std::array<unsigned char, 256> buf{};
    while (out.size() < n) {
        const std::size_t missing = n - out.size();
        // About 3% of bytes are rejected; ask for a little more than needed.
        const std::size_t want = std::min(buf.size(), missing + missing / 16 + 4);
        if (RAND_bytes(buf.data(), static_cast<int>(want)) != 1) {
            // Handing out a predictable secret would be worse than stopping.
            char reason[256] = "unknown error";
            ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
            Fatal(std::string("random source failed: ") + reason);
        }
        for (std::size_t i = 0; i < want && out.size() < n; ++i) {
            if (buf[i] < kAcceptBelow) out.push_back(kAlphabet[buf[i] % kAlphabet.size()]);
        }
    }
    return out;
}

}  // namespace pellix::util
