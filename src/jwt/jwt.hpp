#pragma once
// Login tokens: compact JSON Web Signatures keyed with [secure] jwt_secret.
// Tokens are issued as HS256; HS384 and HS512 also verify with the same key,
// every other algorithm (and "none") is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pellix::jwt {

inline constexpr const char* kErrTokenExpired = "errTokenExpired";
inline constexpr const char* kErrTokenInvalid = "errTokenInvalid";

// Token lifetime from issue.
inline constexpr std::int64_t kTokenLifetimeSeconds = 86400;

// The payload, serialised in this member order; absent registered claims are
// left out. Times are whole seconds since 1970.
struct AppClaims {
    std::string Username;
    std::int64_t PwdStamp = 0;
    std::optional<std::string> Issuer;                 // iss
    std::optional<std::string> Subject;                // sub
    std::optional<std::vector<std::string>> Audience;  // aud
    std::optional<std::int64_t> ExpiresAt;             // exp
    std::optional<std::int64_t> NotBefore;             // nbf
    std::optional<std::int64_t> IssuedAt;              // iat
    std::optional<std::string> ID;                     // jti
};

Result<std::string> GenToken(std::string_view username, std::int64_t pwdStamp);
// Errors are exactly kErrTokenExpired or kErrTokenInvalid; an expired token
// reports expiry whatever else is wrong with it.
Result<AppClaims> ParseToken(std::string_view token);

// The same with the clock given, in seconds since 1970.
Result<std::string> GenTokenAt(std::string_view username, std::int64_t pwdStamp, std::int64_t now);
Result<AppClaims> ParseTokenAt(std::string_view token, std::int64_t now);

// Signs header.payload texts as given, for tools and tests that need tokens
// the issuer would never make. alg is "HS256", "HS384" or "HS512".
Result<std::string> SignCompact(std::string_view headerJson, std::string_view payloadJson,
                                std::string_view alg);

}  // namespace pellix::jwt
