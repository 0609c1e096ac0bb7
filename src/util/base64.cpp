/*
 * Turns bytes into Base64 text and back in both spellings, which differ in the last two digits of
 * the alphabet and in padding. Encoding packs up to three bytes into 24 bits and cuts them into
 * six-bit digits; decoding shifts digits into an accumulator and takes a byte out whenever eight
 * bits have gathered. The decoder that fills a caller's string does the work, and the one that
 * returns a string wraps it.
 */
#include "util/base64.hpp"

#include <algorithm>

namespace pellix::util {

namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value 0 to 63 of a digit, or -1 for any other character, "=" included, so padding left in
// the text is refused as bad data.
int digitValue(char c, Base64 kind) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    const std::string_view alphabet = kind == Base64::Url ? kUrlAlphabet : kStandardAlphabet;
    if (c == alphabet[62]) return 62;
    if (c == alphabet[63]) return 63;
    return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes, Base64 kind) {
    const std::string_view alphabet = kind == Base64::Url ? kUrlAlphabet : kStandardAlphabet;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = at(i) << 16;
        if (n > 1) v |= at(i + 1) << 8;
        if (n > 2) v |= at(i + 2);
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes fill n + 1 digits: the single byte 0x4D gives the digits 19 and 16, "TQ",
            // and the standard kind adds "==".
            if (k <= n) {
                out += alphabet[(v >> (18 - 6 * k)) & 63];
            } else if (kind == Base64::Standard) {
                out += '=';
            }
        }
    }
    return out;
}

Result<void> DecodeBase64Into(std::string_view text, Base64 kind, std::string& out) {
    if (kind == Base64::Standard) {
        if (text.size() % 4 != 0) return Fail("illegal base64 length");
        // At most two "=", and only at the very end.
        std::size_t pad = 0;
        while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
        text.remove_suffix(pad);
    }
    // A lone last digit carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return Fail("illegal base64 length");

    out.clear();
    out.reserve(text.size() * 6 / 8);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = digitValue(c, kind);
        if (v < 0) return Fail("illegal base64 data");
        // At most 12 bits are pending here, so the mask drops only bits already written out.
        acc = ((acc << 6) | static_cast<unsigned>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, so each byte string has one encoding only.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return Fail("illegal base64 tail");
    return {};
}

Result<std::string> DecodeBase64(std::string_view text, Base64 kind) {
    std::string out;
    if (Result<void> decoded = DecodeBase64Into(text, kind, out); !decoded) return Fail(decoded.error());
    return out;
}

}  // namespace pellix::util
