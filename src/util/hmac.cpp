// The MD5_* and SHA*_* calls are deprecated in OpenSSL 3 (see hmac.hpp for
// why they are used all the same).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "util/hmac.hpp"

#include <algorithm>

#include <openssl/crypto.h>

namespace pellix::util {

// These specializations must stand before the instantiations at the end of the file, which use
// them.
template <>
void Md5::Init(Ctx& c) { MD5_Init(&c); }
template <>
void Md5::Update(Ctx& c, const void* data, std::size_t size) { MD5_Update(&c, data, size); }
template <>
void Md5::Final(unsigned char* out, Ctx& c) { MD5_Final(out, &c); }

template <>
void Sha256::Init(Ctx& c) { SHA256_Init(&c); }
template <>
void Sha256::Update(Ctx& c, const void* data, std::size_t size) { SHA256_Update(&c, data, size); }
template <>
void Sha256::Final(unsigned char* out, Ctx& c) { SHA256_Final(out, &c); }

// SHA-384 shares the context type and block size of SHA-512 but has its own starting state and
// digest length, so its calls cannot be swapped for the SHA-512 ones.
template <>
void Sha384::Init(Ctx& c) { SHA384_Init(&c); }
template <>
void Sha384::Update(Ctx& c, const void* data, std::size_t size) { SHA384_Update(&c, data, size); }
template <>
void Sha384::Final(unsigned char* out, Ctx& c) { SHA384_Final(out, &c); }

template <>
void Sha512::Init(Ctx& c) { SHA512_Init(&c); }
template <>
void Sha512::Update(Ctx& c, const void* data, std::size_t size) { SHA512_Update(&c, data, size); }
template <>
void Sha512::Final(unsigned char* out, Ctx& c) { SHA512_Final(out, &c); }

template <class Hash>
Hmac<Hash>::Hmac(std::string_view key) {
    std::array<unsigned char, Hash::kBlock> block{};
    // The key must fill exactly one block. A longer one is replaced by its digest, a shorter one
    // keeps the zeros after it: for SHA-256, with blocks of 64 bytes, a 65-byte key becomes 32
    // digest bytes and 32 zeros.
    if (key.size() > block.size()) {
        typename Hash::Ctx c;
        Hash::Init(c);
        Hash::Update(c, key.data(), key.size());
        Hash::Final(block.data(), c);
        OPENSSL_cleanse(&c, sizeof c);
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<unsigned char, Hash::kBlock> pad{};
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x36;
    Hash::Init(inner_);
    Hash::Update(inner_, pad.data(), pad.size());
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x5c;
    Hash::Init(outer_);
    Hash::Update(outer_, pad.data(), pad.size());
    // Both buffers reveal the key. OPENSSL_cleanse is used because a plain memset before the end
    // of a scope may be optimized away.
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(pad.data(), pad.size());
}

template <class Hash>
Hmac<Hash>::~Hmac() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
}

template <class Hash>
typename Hmac<Hash>::Digest Hmac<Hash>::Sum(std::initializer_list<std::string_view> parts) const {
    Digest digest{};
    // Works on copies, so the keyed states stay as the constructor left them and serve the next
    // call, also from another thread.
    typename Hash::Ctx inner = inner_;
    for (std::string_view p : parts) Hash::Update(inner, p.data(), p.size());
    Hash::Final(digest.data(), inner);
    typename Hash::Ctx outer = outer_;
    Hash::Update(outer, digest.data(), digest.size());
    // Overwrites the inner digest in the same buffer, which is fine as the outer hash has already
    // taken it in.
    Hash::Final(digest.data(), outer);
    OPENSSL_cleanse(&inner, sizeof inner);
    return digest;
}

// The member definitions are visible only here, so a further digest needs its three functions and
// a line here, besides its alias and extern declaration in the header.
template class Hmac<Md5>;
template class Hmac<Sha256>;
template class Hmac<Sha384>;
template class Hmac<Sha512>;

}  // namespace pellix::util
