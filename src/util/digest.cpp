// MD5() is deprecated in OpenSSL 3 but is the one MD5 that runs without the
// provider machinery: the first digest through EVP loads OpenSSL's
// configuration and default provider, about 2 MB of the library's pages made
// resident in every process, for a digest taken on every sign-in and every
// WebDAV request.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "util/digest.hpp"

#include <openssl/md5.h>

namespace pellix::util {

std::string ToMD5(std::string_view text) {
    unsigned char md[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(MD5_DIGEST_LENGTH * 2, '0');
    for (unsigned i = 0; i < MD5_DIGEST_LENGTH; ++i) {
        out[2 * i] = kHex[md[i] >> 4];
        out[2 * i + 1] = kHex[md[i] & 0x0f];
    }
    return out;
}

}  // namespace pellix::util
