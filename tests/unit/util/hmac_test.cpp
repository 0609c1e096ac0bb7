/*
 * Checks the keyed hash against published vectors over four digests, comparing lower-case hex
 * text. One helper runs the same three checks for each digest type, and a second test switches the
 * key inside one longer-lived object. The message is handed over as a list of parts, and how it is
 * cut must not change the result.
 */
#include "util/hmac.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellix::util {
namespace {

// Iterating as unsigned char keeps both indexes within 0 to 15; a signed byte would shift to a
// negative index. Byte 0xaf gives kHex[10] and kHex[15], so "af".
template <class Digest>
std::string hex(const Digest& d) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : d) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// RFC 2202 / RFC 4231 test case 2 (a short key), and a 131-byte key: longer
// than every digest's block, so it is hashed first.
const std::string kLongKey(131, '\xaa');
constexpr const char* kLongKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";

template <class Hash>
void expectVectors(const char* shortKeyMac, const char* longKeyMac) {
    // One keyed object serves both sums below, so the first must leave the key state as it found
    // it.
    const Hmac<Hash> jefe("Jefe");
    EXPECT_EQ(hex(jefe.Sum({"what do ya want for nothing?"})), shortKeyMac);
    // Same message cut in three, with an empty part that must add nothing.
    EXPECT_EQ(hex(jefe.Sum({"what do ya ", "", "want for nothing?"})), shortKeyMac);
    EXPECT_EQ(hex(Hmac<Hash>(kLongKey).Sum({kLongKeyText})), longKeyMac);
}

TEST(Hmac, MatchesTheRfcVectorsWhateverThePartsAre) {
    expectVectors<Md5>("750c783e6ab0b503eaa86e310a5db738", "bfecaf4efff90a3a668f3922fec3762d");
    expectVectors<Sha256>("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
                          "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    expectVectors<Sha384>(
        "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
        "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952");
    expectVectors<Sha512>(
        "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcae"
        "ab1a34d4a6b4b636e070a38bce737",
        "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e529"
        "5e64f73f63f0aec8b915a985d786598");
}

TEST(Hmac, UnderASettingFollowsTheKeyWhenItChanges) {
    MacUnderSetting<Sha256> mac;
    const std::string first = hex(mac.Under("Jefe").Sum({"what do ya want for nothing?"}));
    EXPECT_EQ(first, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hex(mac.Under(kLongKey).Sum({kLongKeyText})),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    // Going back to the first key must give the first result again, with nothing left over from
    // the long key.
    EXPECT_EQ(hex(mac.Under("Jefe").Sum({"what do ya want for nothing?"})), first);
}

}  // namespace
}  // namespace pellix::util
