#include "util/digest.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "util/fatal.hpp"

namespace pellix::util {

std::string ToMD5(std::string_view text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr) != 1) {
        // Only when the crypto library offers no MD5 at all (a FIPS-only set-up).
        // Password checks cannot work then, and a made-up digest could match.
        char reason[256] = "unknown error";
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        Fatal(std::string("md5 digest unavailable: ") + reason);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (unsigned i = 0; i < len; ++i) {
        out[2 * i] = kHex[md[i] >> 4];
        out[2 * i + 1] = kHex[md[i] & 0x0f];
    }
    return out;
}

}  // namespace pellix::util
