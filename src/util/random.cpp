#include "util/random.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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

// The kernel's generator, as OpenSSL's own is seeded from: asking OpenSSL
// would load its configuration and default provider (about 2 MB of the
// library's pages resident) for a few bytes at start and per upload.
void fill(unsigned char* buf, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::getrandom(buf, n, 0);
        if (got < 0 && errno == EINTR) continue;
        // Handing out a predictable secret would be worse than stopping.
        if (got <= 0) Fatal(std::string("random source failed: ") + std::strerror(errno));
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
}

}  // namespace

void FillRandom(unsigned char* buf, std::size_t n) { fill(buf, n); }

std::string GenRandStr(std::size_t n) {
    std::string out;
    out.reserve(n);
    std::array<unsigned char, 256> buf{};
    while (out.size() < n) {
        const std::size_t missing = n - out.size();
        // About 3% of bytes are rejected; ask for a little more than needed.
        const std::size_t want = std::min(buf.size(), missing + missing / 16 + 4);
        fill(buf.data(), want);
        for (std::size_t i = 0; i < want && out.size() < n; ++i) {
            if (buf[i] < kAcceptBelow) out.push_back(kAlphabet[buf[i] % kAlphabet.size()]);
        }
    }
    return out;
}

}  // namespace pellix::util
