/*
 * Checks how signed tokens are issued and parsed, with the current time passed in as an argument
 * so that a boundary can be hit to the second. Tokens come from GenTokenAt, through the issue
 * helper, or from SignCompact, which signs header and payload text the test writes itself. They go
 * back through ParseTokenAt, which yields either claims or an error whose text is compared with
 * kErrTokenInvalid or kErrTokenExpired. All of them share one signing key, the global
 * conf::AppConf.Secure.JwtSecret, so a test that needs another key must set it before the call.
 */
#include "jwt/jwt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "conf/conf.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"

namespace pellix::jwt {
namespace {

std::string Base64UrlEncode(std::string_view bytes) { return util::EncodeBase64(bytes, util::Base64::Url); }
Result<std::string> Base64UrlDecode(std::string_view text) { return util::DecodeBase64(text, util::Base64::Url); }

// The literal times in the expected and forged payloads below are this value and this value plus
// 86400, that is 1700086400; change them together.
constexpr std::int64_t kIssued = 1'700'000'000;
// Compared byte for byte with the header of an issued token, so key order and spacing matter.
constexpr const char* kHs256Header = R"({"alg":"HS256","typ":"JWT"})";

class JwtTest : public ::testing::Test {
protected:
    // The secret is process-wide and some tests overwrite it without putting it back, so it is set
    // afresh before each test.
    void SetUp() override { conf::AppConf.Secure.JwtSecret = "k3yForT3sts0nly!"; }

    // Returns the dot-separated piece i, counting from 0. For "h.p.s" and i = 2, a moves 0, 2, 4,
    // no further dot is found, and the rest, "s", is returned. The token must have that piece: a
    // missing dot gives npos, and adding 1 wraps a back to 0.
    static std::string part(const std::string& token, int i) {
        std::size_t a = 0;
        for (int k = 0; k < i; ++k) a = token.find('.', a) + 1;
        std::size_t b = token.find('.', a);
        return token.substr(a, b == std::string::npos ? std::string::npos : b - a);
    }
    // A failed issue is recorded without stopping the test, since ASSERT macros need a function
    // returning void; the caller then goes on with an empty token.
    static std::string issue(std::string_view user = "alice", std::int64_t stamp = 42) {
        auto t = GenTokenAt(user, stamp, kIssued);
        EXPECT_TRUE(t.has_value());
        return t.value_or("");
    }
    // Claims in the order the issuer writes them, but with free times, where GenTokenAt ties exp
    // to the time of issue.
    static std::string payload(std::int64_t exp, std::int64_t nbf, std::int64_t iat) {
        return R"({"username":"alice","pwd_stamp":42,"exp":)" + std::to_string(exp) +
               R"(,"nbf":)" + std::to_string(nbf) + R"(,"iat":)" + std::to_string(iat) + "}";
    }
};

TEST_F(JwtTest, IssuedTokenHasExactHeaderAndClaimOrderAndRoundTrips) {
    std::string token = issue("al\"ice", -7);
    EXPECT_EQ(Base64UrlDecode(part(token, 0)).value(), kHs256Header);
    // The quote in the name must be escaped and the negative stamp keep its sign. exp is
    // 1700000000 + 86400.
    EXPECT_EQ(Base64UrlDecode(part(token, 1)).value(),
              R"({"username":"al\"ice","pwd_stamp":-7,"exp":1700086400,"nbf":1700000000,"iat":1700000000})");
    // Padding must not appear: the parser refuses a token with a trailing "=".
    EXPECT_EQ(token.find('='), std::string::npos);

    auto c = ParseTokenAt(token, kIssued);
    ASSERT_TRUE(c.has_value()) << c.error().text;
    EXPECT_EQ(c->Username, "al\"ice");
    EXPECT_EQ(c->PwdStamp, -7);
    EXPECT_EQ(c->ExpiresAt, kIssued + 86400);
    EXPECT_EQ(c->NotBefore, kIssued);
    EXPECT_EQ(c->IssuedAt, kIssued);
    EXPECT_FALSE(c->Issuer || c->Subject || c->Audience || c->ID);
}

// A token from an independent issuer (the well-known jwt.io example) checks
// HMAC, base64url and claim decoding against someone else's bytes.
TEST_F(JwtTest, VerifiesForeignReferenceToken) {
    conf::AppConf.Secure.JwtSecret = "your-256-bit-secret";
    const std::string token =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
        "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
    // The time equals the token's own iat, the earliest second at which it is accepted.
    auto c = ParseTokenAt(token, 1516239022);
    ASSERT_TRUE(c.has_value()) << c.error().text;
    EXPECT_EQ(c->Subject, "1234567890");
    EXPECT_EQ(c->IssuedAt, 1516239022);
    EXPECT_EQ(ParseTokenAt(token, 1516239021).error().text, kErrTokenInvalid);  // iat in the future
}

// A token is valid from kIssued inclusive to kIssued + 86400 exclusive.
TEST_F(JwtTest, TimeBoundaries) {
    std::string token = issue();
    struct Case {
        std::int64_t now;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {kIssued, nullptr},                  // the very second of issue
        {kIssued + 86399, nullptr},          // last second of the lifetime
        {kIssued + 86400, kErrTokenExpired}, // exactly 24 hours later
        {kIssued + 10 * 86400, kErrTokenExpired},
        {kIssued - 1, kErrTokenInvalid},     // before nbf and iat
    };
    for (const auto& c : cases) {
        auto r = ParseTokenAt(token, c.now);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.has_value()) << "now=" << c.now;
        } else {
            // Fatal, so that error() is not read from a result that holds claims.
            ASSERT_FALSE(r.has_value()) << "now=" << c.now;
            EXPECT_EQ(r.error().text, c.error) << "now=" << c.now;
        }
    }
}

TEST_F(JwtTest, RefusesForgedAndMalformedTokens) {
    std::string token = issue();
    std::string h = part(token, 0), p = part(token, 1), s = part(token, 2);
    // Same times and stamp as the real token, so only the signature can give the swap away.
    std::string adminPayload = Base64UrlEncode(
        R"({"username":"admin","pwd_stamp":42,"exp":1700086400,"nbf":1700000000,"iat":1700000000})");
    // The signature is a correct HMAC over a header that says RS256, so the refusal has to come
    // from the algorithm name.
    std::string hmacSig = part(SignCompact(R"({"alg":"RS256","typ":"JWT"})", payload(kIssued + 100, kIssued, kIssued), "HS256").value(), 2);

    const std::string cases[] = {
        h + "." + adminPayload + "." + s,                                          // payload swapped
        h + "." + p + "." + s.substr(0, s.size() - 2) + "AA",                      // signature altered
        h + "." + p + "." + s + "=",                                               // padded
        h + "." + p + ".",                                                         // no signature
        Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + p + ".",         // alg none
        Base64UrlEncode(R"({"alg":"RS256","typ":"JWT"})") + "." +
            Base64UrlEncode(payload(kIssued + 100, kIssued, kIssued)) + "." + hmacSig,  // RS256 with an HMAC
        Base64UrlEncode(R"({"typ":"JWT"})") + "." + p + "." + s,                  // no alg
        "Bearer " + token,
        token + ".x",
        h + "." + p,
        "",
        "...",
        Base64UrlEncode("[1]") + "." + p + "." + s,                                // header not an object
        h + "." + Base64UrlEncode(R"({"username":5})") + "." + s,                  // wrong claim type
        h + "." + Base64UrlEncode(R"({"exp":"soon"})") + "." + s,
    };
    // At kIssued + 1 the untouched token is within its lifetime, so no refusal of its altered
    // copies can be put down to the clock.
    for (const auto& t : cases) {
        auto r = ParseTokenAt(t, kIssued + 1);
        ASSERT_FALSE(r.has_value()) << t;
        EXPECT_EQ(r.error().text, kErrTokenInvalid) << t;
    }

    // The token is unchanged here; only the key differs.
    conf::AppConf.Secure.JwtSecret = "another-secret";
    EXPECT_EQ(ParseTokenAt(token, kIssued + 1).error().text, kErrTokenInvalid);
}

// The payloads expire at kIssued and are parsed one second later. Even with a bad signature or
// header the answer is "expired", so exp is read from the payload whether or not the token
// verifies, and that error does not show that the signature matched.
TEST_F(JwtTest, ExpiryWinsOverEveryOtherFailure) {
    std::string expired = Base64UrlEncode(payload(kIssued, kIssued, kIssued));
    std::string good = SignCompact(kHs256Header, payload(kIssued, kIssued, kIssued), "HS256").value();
    // In the last case, at kIssued + 1, exp has passed and nbf, kIssued + 5, is still ahead;
    // expiry is the one reported.
    const std::string cases[] = {
        good,
        Base64UrlEncode(kHs256Header) + "." + expired + ".AAAA",                  // badly signed
        Base64UrlEncode(R"({"alg":"none"})") + "." + expired + ".",               // no algorithm
        Base64UrlEncode(R"({"alg":"RS256"})") + "." + expired + "." + part(good, 2),
        "!!." + expired + "." + part(good, 2),                                    // undecodable header
        Base64UrlEncode(kHs256Header) + "." +
            Base64UrlEncode(payload(kIssued, kIssued + 5, kIssued + 5)) + ".AAAA",  // also not yet valid
    };
    for (const auto& t : cases) {
        auto r = ParseTokenAt(t, kIssued + 1);
        ASSERT_FALSE(r.has_value()) << t;
        EXPECT_EQ(r.error().text, kErrTokenExpired) << t;
    }
}

TEST_F(JwtTest, OtherHmacAlgorithmsVerifyWithTheSameKey) {
    for (const char* alg : {"HS384", "HS512"}) {
        std::string header = std::string(R"({"alg":")") + alg + R"(","typ":"JWT"})";
        auto token = SignCompact(header, payload(kIssued + 100, kIssued, kIssued), alg);
        ASSERT_TRUE(token.has_value());
        auto c = ParseTokenAt(*token, kIssued);
        ASSERT_TRUE(c.has_value()) << alg;
        EXPECT_EQ(c->Username, "alice");
        // The header is signed too: relabelling the algorithm breaks the token.
        std::string relabelled = Base64UrlEncode(kHs256Header) + token->substr(token->find('.'));
        // The text from the first dot on, old signature included, is kept, so the header is the
        // only change from the token accepted just above.
        EXPECT_EQ(ParseTokenAt(relabelled, kIssued).error().text, kErrTokenInvalid) << alg;
    }
}

// Signatures of every algorithm against another implementation's (Python's
// hmac module), with a short key and one longer than the hash's block, which
// HMAC hashes first; a key changed between calls is taken at once.
TEST_F(JwtTest, SignaturesMatchAnIndependentHmac) {
    struct Case {
        const char* alg;
        std::string key;
        const char* signature;
    };
    // 200 bytes exceeds the block of SHA-256 (64 bytes) and of SHA-384 and SHA-512 (128 bytes).
    const Case cases[] = {
        {"HS256", "k3yForT3sts0nly!", "wfsuN7yE30Aj8PVbGZ9pzq8QB7QPDeYGjnfw2WvJYVs"},
        {"HS256", std::string(200, 'x'), "trK9uHPnV0B8-ZbRcLm1mVEzH5GVix1lGyft4Aypqj8"},
        {"HS384", "k3yForT3sts0nly!", "iMdrkoWeJV5mxqP4jealJ_Z_0gA-t5j688YdjIrpTo7GM27oelq25ZlvGwV9gl2G"},
        {"HS384", std::string(200, 'x'), "HXNXYHiFLfq49B0b-y_sebd0wip0e-4oV1BzBFudcf349fgz3N81HYZ0ieTpmRYZ"},
        {"HS512", "k3yForT3sts0nly!",
         "tEM3oFJRsby77rqWNZZHtmPJux42FNCCWqPXKcskXcC61Et0IWlwdfGgxRsu98XW8cz51Xq-ryd8eCuAq7LD9Q"},
        {"HS512", std::string(200, 'x'),
         "L0lDv5G1kjeaV1TTmbjdin52KhvYW1jNbBCiYIPAu7HpzxBFWbh6yHQR0M5EHRuxFWsVgCIa8AdKmVDb6_Mu5w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alg) + " key of " + std::to_string(c.key.size()));
        conf::AppConf.Secure.JwtSecret = c.key;
        const std::string header = std::string(R"({"alg":")") + c.alg + R"(","typ":"JWT"})";
        // The signature covers the exact header and payload text, so altering a single character
        // of either invalidates the expected values.
        auto token = SignCompact(header, R"({"username":"alice"})", c.alg);
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(part(*token, 2), c.signature);
    }
}

TEST_F(JwtTest, ClaimsWithoutTimesPassAndFractionalTimesAreCut) {
    // Parsing at time 0 passes because no time claim is there to compare. A plain string in aud
    // becomes a list of one.
    auto c = ParseTokenAt(SignCompact(kHs256Header, R"({"username":"bob","aud":"x"})", "HS256").value(), 0);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Audience, std::vector<std::string>{"x"});
    EXPECT_FALSE(c->ExpiresAt.has_value());

    // 1700000000.9 is cut to 1700000000, so the token is already expired at that second; rounded
    // up to 1700000001 it would still pass.
    std::string t = SignCompact(kHs256Header, R"({"username":"bob","exp":1700000000.9})", "HS256").value();
    EXPECT_TRUE(ParseTokenAt(t, 1699999999).has_value());
    EXPECT_EQ(ParseTokenAt(t, 1700000000).error().text, kErrTokenExpired);
}

}  // namespace
}  // namespace pellix::jwt
