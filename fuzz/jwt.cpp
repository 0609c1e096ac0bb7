// Login tokens. The input either is a token as a client sends it, or the
// header and payload of one signed with the server's key, so the claims
// are read past the signature check. A token the server issued reads back
// as its own; every refusal is one of the two token errors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "jwt/jwt.hpp"

using namespace pellix;
using fuzz::Require;

namespace {

constexpr std::int64_t kNow = 1'800'000'000;

void CheckParsed(const Result<jwt::AppClaims>& r, std::string_view token) {
    if (r) return;
    Require(r.error().text == jwt::kErrTokenInvalid || r.error().text == jwt::kErrTokenExpired,
            "a refused token has one of the two errors", token, r.error().text);
}

// Names reach the issuer from decoded JSON, so they are valid UTF-8; other
// text is mended on the way into the token.
bool ValidUtf8(const std::string& s) {
    try {
        (void)nlohmann::json(s).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::UseFixedConfig();
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
            const std::string token = in.ConsumeRemainingBytesAsString();
            CheckParsed(jwt::ParseTokenAt(token, kNow), token);
            break;
        }
        case 1: {
            static constexpr std::array<std::string_view, 3> kAlgs = {"HS256", "HS384", "HS512"};
            const std::string_view alg = kAlgs[in.ConsumeIntegralInRange<std::size_t>(0, 2)];
            const std::string header = in.ConsumeRandomLengthString(200);
            const std::string payload = in.ConsumeRemainingBytesAsString();
            auto token = jwt::SignCompact(header, payload, alg);
            if (!token) break;
            CheckParsed(jwt::ParseTokenAt(*token, kNow), *token);
            break;
        }
        case 2: {
            const std::int64_t stamp = in.ConsumeIntegral<std::int64_t>();
            const std::string user = in.ConsumeRemainingBytesAsString();
            if (!ValidUtf8(user)) break;
            auto token = jwt::GenTokenAt(user, stamp, kNow);
            if (!token) break;
            auto claims = jwt::ParseTokenAt(*token, kNow + 60);
            Require(claims.has_value(), "an issued token is accepted", user, *token);
            Require(claims->Username == user && claims->PwdStamp == stamp, "an issued token keeps its claims", user,
                    claims->Username);
            break;
        }
    }
    return 0;
}
