#include "util/hmac.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellix::util {
namespace {

std::string hex(const HmacSha256::Digest& d) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : d) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// RFC 4231, test cases 2 (a short key) and 6 (a key longer than a block).
TEST(HmacSha256, MatchesTheRfcVectorsWhateverThePartsAre) {
    const HmacSha256 jefe("Jefe");
    const char* kJefe = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    EXPECT_EQ(hex(jefe.Sum({"what do ya want for nothing?"})), kJefe);
    EXPECT_EQ(hex(jefe.Sum({"what do ya ", "", "want for nothing?"})), kJefe);

    const HmacSha256 longKey(std::string(131, '\xaa'));
    EXPECT_EQ(hex(longKey.Sum({"Test Using Larger Than Block-Size Key - Hash Key First"})),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

}  // namespace
}  // namespace pellix::util
