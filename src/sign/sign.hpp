#pragma once
// Signatures of download links: HMAC-SHA256, cut to its first 128 bits,
// keyed with the configured sign key over the path, an optional expiry
// (seconds since 1970, as decimal digits) and a guard (what protects the
// path, opaque here), each written with its length in front so that no
// other path, expiry and guard give the same text. A signature is the 32
// lower-case hexadecimal digits of the digest followed by that expiry text.
//
// Whether links are signed and for how long are site preferences; callers
// pass them in so this module stays below the domain logic.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::sign {

// Signs path under guard. With an empty expire and lifetimeHours > 0 the
// signature expires lifetimeHours from now; otherwise expire is used as
// given (empty: never expires).
std::string Gen(std::string_view path, std::string_view expire, std::int64_t lifetimeHours,
                std::string_view guard = {});

// Passes when signing is off, or sig is a valid, unexpired signature of path
// (the decoded request path, starting with "/") under guard. The error says
// why a signature was refused.
Result<void> Check(std::string_view path, std::string_view sig, bool signingOn, std::string_view guard = {});

}  // namespace pellix::sign
