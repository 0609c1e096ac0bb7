// The SHA256_* calls are deprecated in OpenSSL 3, but the EVP route loads
// OpenSSL's configuration and default provider on first use (about 2 MB made
// resident) and allocates a context per call.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "util/hmac.hpp"

#include <algorithm>

#include <openssl/crypto.h>

namespace pellix::util {

HmacSha256::HmacSha256(std::string_view key) {
    std::array<unsigned char, SHA256_CBLOCK> block{};
    if (key.size() > block.size()) {
        SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block.data());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<unsigned char, SHA256_CBLOCK> pad{};
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x36;
    SHA256_Init(&inner_);
    SHA256_Update(&inner_, pad.data(), pad.size());
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x5c;
    SHA256_Init(&outer_);
    SHA256_Update(&outer_, pad.data(), pad.size());
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(pad.data(), pad.size());
}

HmacSha256::~HmacSha256() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
}

HmacSha256::Digest HmacSha256::Sum(std::initializer_list<std::string_view> parts) const {
    Digest digest{};
    SHA256_CTX inner = inner_;
    for (std::string_view p : parts) SHA256_Update(&inner, p.data(), p.size());
    SHA256_Final(digest.data(), &inner);
    SHA256_CTX outer = outer_;
    SHA256_Update(&outer, digest.data(), digest.size());
    SHA256_Final(digest.data(), &outer);
    OPENSSL_cleanse(&inner, sizeof inner);
    return digest;
}

}  // namespace pellix::util
