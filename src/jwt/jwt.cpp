/*
 * Makes and checks signed login tokens of the form header.payload.signature, each part in
 * URL-style base64. Issuing runs from GenToken through GenTokenAt and claimsJson to SignCompact.
 * Checking runs from ParseToken to ParseTokenAt, which splits the text, decodes header and
 * payload, judges the times and compares the signature last. Both directions take their MAC from
 * hmac, so they share one secret and one set of algorithms.
 */
#include "jwt/jwt.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include <openssl/crypto.h>

#include "conf/conf.hpp"
#include "util/base64.hpp"
#include "util/hmac.hpp"
#include "util/json.hpp"

namespace pellix::jwt {
namespace {

// Each thread keeps one MAC object per Hash and reuses it, so threads never share its state. The
// secret is passed in on every call. The result is raw digest bytes, which may include zeros,
// hence the string built with an explicit size.
template <class Hash>
std::string macUnderSecret(std::string_view data) {
    thread_local util::MacUnderSetting<Hash> mac;
    const auto digest = mac.Under(conf::AppConf.Secure.JwtSecret).Sum({data});
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// The MAC of data under the configured secret with the token's algorithm;
// none for an algorithm not accepted.
std::optional<std::string> hmac(std::string_view alg, std::string_view data) {
    // Names match exactly and in this case only: "hs256" or "none" ends at nullopt, which callers
    // turn into a refusal.
    if (alg == "HS256") return macUnderSecret<util::Sha256>(data);
    if (alg == "HS384") return macUnderSecret<util::Sha384>(data);
    if (alg == "HS512") return macUnderSecret<util::Sha512>(data);
    return std::nullopt;
}

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// exp, nbf and iat: a JSON number, fractions cut toward zero. null is absent.
Result<void> readNumericDate(const util::Json& obj, std::string_view key,
                             std::optional<std::int64_t>& out) {
    // An absent or null claim leaves out untouched, so it stays empty and ParseTokenAt skips that
    // check.
    const util::Json* v = util::FindMember(obj, key);
    if (v == nullptr || v->is_null()) return {};
    // is_number_integer also holds for unsigned values; the second test leaves those to the range
    // check below.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        out = v->get<std::int64_t>();
        return {};
    }
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        // Without this check a value such as 2^63 would turn negative in the cast.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Fail("time claim out of range");
        out = static_cast<std::int64_t>(u);
        return {};
    }
    if (v->is_number_float()) {
        double d = std::trunc(v->get<double>());
        // The limits lie just inside the int64 range, about 9.22e18, so the cast is defined. The
        // negated form also refuses NaN, for which both comparisons are false. 1700000000.9 gives
        // 1700000000.
        if (!(d >= -9.2e18 && d <= 9.2e18)) return Fail("time claim out of range");
        out = static_cast<std::int64_t>(d);
        return {};
    }
    return Fail("time claim is not a number");
}

// aud may be one text or a list of texts.
Result<void> readAudience(const util::Json& obj, std::optional<std::vector<std::string>>& out) {
    const util::Json* v = util::FindMember(obj, "aud");
    if (v == nullptr || v->is_null()) return {};
    if (v->is_string()) {
        out = std::vector<std::string>{v->get<std::string>()};
        return {};
    }
    if (!v->is_array()) return Fail("aud is neither text nor list");
    // Filled aside so that a non-text item leaves out unchanged. An empty array gives a present
    // but empty list, unlike an absent aud.
    std::vector<std::string> list;
    for (const auto& item : *v) {
        if (!item.is_string()) return Fail("aud holds a non-text");
        list.push_back(item.get<std::string>());
    }
    out = std::move(list);
    return {};
}

Result<AppClaims> decodeClaims(std::string_view payloadPart) {
    auto raw = util::DecodeBase64(payloadPart, util::Base64::Url);
    if (!raw) return Fail(raw.error());
    auto json = util::ParseJson(*raw);
    if (!json) return Fail(json.error());
    if (!json->is_object()) return Fail("payload is not an object");
    AppClaims c;
    // Every reader runs, in this order, before the loop looks at the first result; the earliest
    // error in the list is the one returned. A partly filled c is dropped on failure.
    for (auto r : {util::ReadMember(*json, "username", c.Username),
                   util::ReadMember(*json, "pwd_stamp", c.PwdStamp),
                   util::ReadMember(*json, "iss", c.Issuer),
                   util::ReadMember(*json, "sub", c.Subject),
                   util::ReadMember(*json, "jti", c.ID),
                   readAudience(*json, c.Audience),
                   readNumericDate(*json, "exp", c.ExpiresAt),
                   readNumericDate(*json, "nbf", c.NotBefore),
                   readNumericDate(*json, "iat", c.IssuedAt)}) {
        if (!r) return Fail(r.error());
    }
    return c;
}

// Only alg is read; other header members are ignored. The name is whatever the token claims, and
// hmac decides whether it is accepted.
Result<std::string> decodeAlgorithm(std::string_view headerPart) {
    auto raw = util::DecodeBase64(headerPart, util::Base64::Url);
    if (!raw) return Fail(raw.error());
    auto json = util::ParseJson(*raw);
    if (!json) return Fail(json.error());
    if (!json->is_object()) return Fail("header is not an object");
    auto it = json->find("alg");
    if (it == json->end() || !it->is_string()) return Fail("header names no algorithm");
    return it->get<std::string>();
}

// The MAC covers the encoded text exactly as received, never a re-serialised payload, so member
// order and spacing in the JSON cannot affect the outcome.
bool signatureMatches(std::string_view signingInput, std::string_view sigPart, std::string_view alg) {
    auto expected = hmac(alg, signingInput);
    if (!expected) return false;
    auto given = util::DecodeBase64(sigPart, util::Base64::Url);
    if (!given) return false;
    // The sizes must agree first, since CRYPTO_memcmp reads that many bytes from both sides. It
    // takes the same time wherever the bytes differ, so timing does not show how much of a guess
    // was right.
    return given->size() == expected->size() &&
           CRYPTO_memcmp(given->data(), expected->data(), expected->size()) == 0;
}

std::string claimsJson(const AppClaims& c) {
    util::Json j = util::Json::object();
    j["username"] = c.Username;
    j["pwd_stamp"] = c.PwdStamp;
    if (c.Issuer) j["iss"] = *c.Issuer;
    if (c.Subject) j["sub"] = *c.Subject;
    if (c.Audience) j["aud"] = *c.Audience;
    if (c.ExpiresAt) j["exp"] = *c.ExpiresAt;
    if (c.NotBefore) j["nbf"] = *c.NotBefore;
    if (c.IssuedAt) j["iat"] = *c.IssuedAt;
    if (c.ID) j["jti"] = *c.ID;
    return util::DumpJson(j);
}

}  // namespace

// Neither text is parsed, and alg is not compared with the header. Signing with "HS512" under a
// header naming HS256 gives a token that ParseTokenAt refuses: 64 signature bytes against 32
// expected.
Result<std::string> SignCompact(std::string_view headerJson, std::string_view payloadJson,
                                std::string_view alg) {
    std::string input = util::EncodeBase64(headerJson, util::Base64::Url);
    input += '.';
    input += util::EncodeBase64(payloadJson, util::Base64::Url);
    auto sig = hmac(alg, input);
    if (!sig) return Fail("unsupported signing algorithm");
    input += '.';
    input += util::EncodeBase64(*sig, util::Base64::Url);
    return input;
}

// With now = 1000 the token carries nbf and iat 1000 and exp 87400. The algorithm in the header
// literal and the last argument must stay the same, or the token will not verify.
Result<std::string> GenTokenAt(std::string_view username, std::int64_t pwdStamp, std::int64_t now) {
    AppClaims c;
    c.Username = std::string(username);
    c.PwdStamp = pwdStamp;
    c.ExpiresAt = now + kTokenLifetimeSeconds;
    c.NotBefore = now;
    c.IssuedAt = now;
    return SignCompact(R"({"alg":"HS256","typ":"JWT"})", claimsJson(c), "HS256");
}

Result<std::string> GenToken(std::string_view username, std::int64_t pwdStamp) {
    return GenTokenAt(username, pwdStamp, nowSeconds());
}

Result<AppClaims> ParseTokenAt(std::string_view token, std::int64_t now) {
    std::size_t d1 = token.find('.');
    std::size_t d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos)
        return Fail(kErrTokenInvalid);
    // For "aa.bbb.cc" the dots are at 2 and 6, so the payload is 6 - 2 - 1 = 3 characters from
    // position 3.
    std::string_view headerPart = token.substr(0, d1);
    std::string_view payloadPart = token.substr(d1 + 1, d2 - d1 - 1);
    std::string_view sigPart = token.substr(d2 + 1);

    // Both parts are decoded before either result is tested, so that a bad header does not hide an
    // expired payload.
    auto alg = decodeAlgorithm(headerPart);
    auto claims = decodeClaims(payloadPart);
    bool timesValid = true;
    if (claims) {
        // Expiry is reported even when the signature or header is also bad.
        if (claims->ExpiresAt && now >= *claims->ExpiresAt) return Fail(kErrTokenExpired);
        // A token is good from the very second of nbf and iat, and expired from the very second of
        // exp; there is no allowance for clock skew.
        if (claims->NotBefore && now < *claims->NotBefore) timesValid = false;
        if (claims->IssuedAt && now < *claims->IssuedAt) timesValid = false;
    }
    if (!alg || !claims || !timesValid) return Fail(kErrTokenInvalid);
    // The signed text is everything before the second dot. Claims leave this function only after
    // this check has passed.
    if (!signatureMatches(token.substr(0, d2), sigPart, *alg)) return Fail(kErrTokenInvalid);
    return std::move(*claims);
}

Result<AppClaims> ParseToken(std::string_view token) { return ParseTokenAt(token, nowSeconds()); }

}  // namespace pellix::jwt
