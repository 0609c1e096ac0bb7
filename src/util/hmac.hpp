#pragma once
// HMAC (RFC 2104) over OpenSSL's low-level digests, with the key's inner and
// outer pad blocks hashed once, so a MAC costs the hashes of the message and
// of one digest, and no allocation. The low-level calls are deprecated in
// OpenSSL 3, but the EVP route loads OpenSSL's configuration and default
// provider on first use (about 2 MB made resident) and allocates contexts on
// every call.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/md5.h>
#include <openssl/sha.h>

namespace pellix::util {

// A digest a MAC is made with: its context, block and digest sizes, and
// its functions (defined for each kind in hmac.cpp).
template <class Kind, class Context, std::size_t Block, std::size_t Length>
struct Digest {
    using Ctx = Context;
    static constexpr std::size_t kBlock = Block;
    static constexpr std::size_t kLength = Length;
    static void Init(Ctx& c);
    static void Update(Ctx& c, const void* data, std::size_t size);
    static void Final(unsigned char* out, Ctx& c);
};
using Md5 = Digest<struct Md5Kind, MD5_CTX, MD5_CBLOCK, MD5_DIGEST_LENGTH>;
using Sha256 = Digest<struct Sha256Kind, SHA256_CTX, SHA256_CBLOCK, SHA256_DIGEST_LENGTH>;
using Sha384 = Digest<struct Sha384Kind, SHA512_CTX, SHA512_CBLOCK, SHA384_DIGEST_LENGTH>;
using Sha512 = Digest<struct Sha512Kind, SHA512_CTX, SHA512_CBLOCK, SHA512_DIGEST_LENGTH>;

// A MAC under one key fixed at construction. Immutable after construction:
// safe to share between threads.
template <class Hash>
class Hmac {
public:
    using Digest = std::array<unsigned char, Hash::kLength>;

    explicit Hmac(std::string_view key);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    // The MAC of the parts written one after the other.
    Digest Sum(std::initializer_list<std::string_view> parts) const;

private:
    typename Hash::Ctx inner_{};  // after the inner pad block
    typename Hash::Ctx outer_{};  // after the outer pad block
};

// A MAC under a key taken from the settings, which may change between
// calls: made again whenever the key differs from the last one. Not safe to
// share: keep one per thread (thread_local).
template <class Hash>
class MacUnderSetting {
public:
    const Hmac<Hash>& Under(const std::string& key) {
        if (!mac_ || key != key_) {
            mac_.reset();
            mac_.emplace(key);
            key_ = key;
        }
        return *mac_;
    }

private:
    std::string key_;
    std::optional<Hmac<Hash>> mac_;
};

extern template class Hmac<Md5>;
extern template class Hmac<Sha256>;
extern template class Hmac<Sha384>;
extern template class Hmac<Sha512>;

using HmacSha256 = Hmac<Sha256>;

}  // namespace pellix::util
