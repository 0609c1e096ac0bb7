#pragma once
// HMAC-SHA-256 (RFC 2104) under one key fixed at construction.

#include <array>
#include <initializer_list>
#include <string_view>

#include <openssl/sha.h>

namespace pellix::util {

// The key's inner and outer pad blocks are hashed once, so a MAC costs the
// hashes of the message and of one digest, and no allocation. Immutable after
// construction: safe to share between threads.
class HmacSha256 {
public:
    using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

    explicit HmacSha256(std::string_view key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    // The MAC of the parts written one after the other.
    Digest Sum(std::initializer_list<std::string_view> parts) const;

private:
    SHA256_CTX inner_{};  // after the inner pad block
    SHA256_CTX outer_{};  // after the outer pad block
};

}  // namespace pellix::util
