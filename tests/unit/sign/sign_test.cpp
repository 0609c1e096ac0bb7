/*
 * Pins down the text that sign::Gen produces and the conditions under which sign::Check accepts
 * it. A signature is 32 hex digits, followed by the expiry as decimal Unix seconds if there is
 * one, so the tests cut it at offset 32. Both functions work with the key held in the global
 * configuration at the time of the call, which the fixture sets before each test. Most tests sign
 * with Gen, alter one thing and hand the result to Check, while the first one compares Gen with
 * fixed digests.
 */
#include "sign/sign.hpp"

#include <cctype>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "conf/conf.hpp"

namespace pellix {
namespace {

// Whole Unix seconds, the unit of the expiry in a signature, so the two can be compared directly.
std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

class SignTest : public ::testing::Test {
protected:
    // Runs before every test, so a key left behind by KnownDigests or KeyChangeInvalidates does
    // not reach the next one.
    void SetUp() override { conf::AppConf.Secure.SignKey = "k3y-for-tests-01"; }
};

// The signed text is "pellix download link\n" followed by path, expiry and
// guard, each after its length and ":". Digests (the first 16 bytes of
// HMAC-SHA256) computed independently with Python's hmac module.
TEST_F(SignTest, KnownDigests) {
    // Keys longer than a hash block are hashed first; shorter ones are
    // padded; a key of exactly one block is used as it is.
    struct Case {
        std::string key, path, expire, guard, want;
    };
    // Ten times nine characters give 90 bytes, more than the 64-byte block of SHA-256, so this key
    // takes the path where it is hashed first.
    std::string longKey;
    for (int i = 0; i < 10; ++i) longKey += "long-key-";
    const Case cases[] = {
        {"k3y-for-tests-01", "/docs/a.txt", "", "", "d2c822f5c626a8e8765a9194c92ae32f"},
        {"k3y-for-tests-01", "/docs/a.txt", "", "3:1:/s2:pw", "1f2245e88c37125dd7f684794208f75f"},
        {longKey, "/docs/b.txt", "1700000000", "", "a307bb11f38e5060c69bfb0795984a15"},
        {std::string(64, 'k'), "/x", "", "", "a1e03b379d22739a1ee326b31e5679e0"},
        {"", "/x", "", "", "740777734e18781bf6db9fdf86df4fdd"},
    };
    for (const Case& c : cases) {
        // The key has to be in place before Gen runs, since it is not an argument.
        conf::AppConf.Secure.SignKey = c.key;
        // With a lifetime of 0 the tail is just the expiry passed in: the third case expects its
        // digest followed by 1700000000, the others the bare digest.
        EXPECT_EQ(sign::Gen(c.path, c.expire, 0, c.guard), c.want + c.expire) << c.key.size();
    }
}

// A signature never carries over to another path, expiry or guard, however
// the bytes are shifted between them: a digit moved from the path's end to
// the expiry's front once made a link valid for six centuries more.
TEST_F(SignTest, SignaturesDoNotMoveBetweenFields) {
    struct Signed {
        std::string path, expire, guard;
    };
    // Each row signs the made fields and presents that digest with the other ones. In the first
    // row both sides join to /disk/pub/report24102444800, and only the lengths tell them apart: 17
    // and 10 when made, 16 and 11 when presented.
    struct Case {
        const char* name;
        Signed made;
        Signed presented;
    } cases[] = {
        {"digit from path to expiry", {"/disk/pub/report2", "4102444800", ""}, {"/disk/pub/report", "24102444800", ""}},
        {"digit from expiry to path", {"/disk/pub/report", "24102444800", ""}, {"/disk/pub/report2", "4102444800", ""}},
        {"path into guard", {"/a/b", "", ""}, {"/a", "", "/b"}},
        {"guard into path", {"/a", "", "1:x"}, {"/a1:x", "", ""}},
        {"expiry into guard", {"/a", "4102444800", ""}, {"/a", "", "4102444800"}},
        {"guard dropped", {"/s/f.txt", "", "3:1:/s2:pw"}, {"/s/f.txt", "", ""}},
        {"guard's password changed", {"/s/f.txt", "", "3:1:/s2:pw"}, {"/s/f.txt", "", "3:1:/s2:pX"}},
        {"guard's id changed", {"/s/f.txt", "", "3:1:/s2:pw"}, {"/s/f.txt", "", "4:1:/s2:pw"}},
    };
    for (const Case& c : cases) {
        const std::string sig = sign::Gen(c.made.path, c.made.expire, 0, c.made.guard);
        // The untouched signature must pass first, otherwise the refusal below would prove nothing
        // about the changed fields.
        ASSERT_TRUE(sign::Check(c.made.path, sig, true, c.made.guard)) << c.name;
        // The presented expiry travels in the signature's tail.
        const std::string moved = sig.substr(0, 32) + c.presented.expire;
        EXPECT_FALSE(sign::Check(c.presented.path, moved, true, c.presented.guard)) << c.name;
    }
}

// The lifetime is in hours: 24 of them are the 86400 seconds added below. Gen reads the clock
// itself, so the test reads it before and after and expects the expiry between the two bounds.
TEST_F(SignTest, LifetimeAppendsExpiryAndSignsIt) {
    const std::int64_t before = nowSeconds();
    const std::string sig = sign::Gen("/docs/a.txt", "", 24);
    const std::int64_t after = nowSeconds();
    // 32 digest characters plus the ten digits that present-day Unix times have.
    ASSERT_EQ(sig.size(), 32u + 10u);
    const std::int64_t expiry = std::stoll(sig.substr(32));
    EXPECT_GE(expiry, before + 86400);
    EXPECT_LE(expiry, after + 86400);
    // Signing again with the computed expiry passed in gives the same text, so a lifetime is only
    // another way to state the expiry.
    EXPECT_EQ(sig, sign::Gen("/docs/a.txt", sig.substr(32), 0));
    EXPECT_TRUE(sign::Check("/docs/a.txt", sig, true));
}

TEST_F(SignTest, GivenExpiryWinsOverLifetime) {
    EXPECT_EQ(sign::Gen("/a", "4102444800", 24).substr(32), "4102444800");
}

TEST_F(SignTest, CheckTable) {
    const std::string plain = sign::Gen("/docs/a.txt", "", 0);
    const std::string future = sign::Gen("/docs/a.txt", "4102444800", 0);  // 2100-01-01
    const std::string past = sign::Gen("/docs/a.txt", "1000000000", 0);    // 2001
    // Gen signs these two odd expiries itself, so the digest belongs to them and the refusal has
    // to come from reading the tail as a number. The second has twenty digits and exceeds even an
    // unsigned 64-bit value.
    const std::string notDecimal = sign::Gen("/docs/a.txt", "12ab", 0);
    const std::string overflow = sign::Gen("/docs/a.txt", "99999999999999999999", 0);
    std::string tampered = plain;
    // Picks a digit that differs from the present one whatever it is, and keeps the length and the
    // lower-case hex form.
    tampered[5] = tampered[5] == 'a' ? 'b' : 'a';
    std::string upper = plain;
    // The digest starts with d2c8, as KnownDigests shows for this path and key, so the upper-case
    // copy really differs. The cast matters because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    struct Case {
        const char* name;
        std::string path;
        std::string sig;
        bool signing;
        bool pass;
    } cases[] = {
        {"valid", "/docs/a.txt", plain, true, true},
        {"valid with expiry", "/docs/a.txt", future, true, true},
        {"other path", "/docs/b.txt", plain, true, false},
        {"tampered digest", "/docs/a.txt", tampered, true, false},
        {"upper-case digest", "/docs/a.txt", upper, true, false},
        {"expiry changed", "/docs/a.txt", future.substr(0, 32) + "4102444801", true, false},
        {"expiry dropped", "/docs/a.txt", future.substr(0, 32), true, false},
        {"expired", "/docs/a.txt", past, true, false},
        {"expiry not decimal", "/docs/a.txt", notDecimal, true, false},
        {"expiry beyond 64 bits", "/docs/a.txt", overflow, true, false},
        {"short", "/docs/a.txt", plain.substr(0, 31), true, false},
        {"empty", "/docs/a.txt", "", true, false},
        {"signing off, no signature", "/docs/a.txt", "", false, true},
        {"signing off, garbage", "/docs/a.txt", "garbage", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign::Check(c.path, c.sig, c.signing).has_value(), c.pass) << c.name;
    }
}

TEST_F(SignTest, KeyChangeInvalidates) {
    const std::string sig = sign::Gen("/a", "", 0);
    conf::AppConf.Secure.SignKey = "another-key-0002";
    EXPECT_FALSE(sign::Check("/a", sig, true));
}

}  // namespace
}  // namespace pellix
