#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellix::util {
namespace {

TEST(Base64, KnownVectorsInBothSpellings) {
    struct Case {
        std::string bytes, standard, url;
    };
    const Case cases[] = {
        // RFC 4648, section 10.
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        // The two characters where the alphabets differ.
        {"\xfb\xff", "+/8=", "-_8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes, Base64::Standard), c.standard);
        EXPECT_EQ(EncodeBase64(c.bytes, Base64::Url), c.url);
        EXPECT_EQ(DecodeBase64(c.standard, Base64::Standard).value(), c.bytes) << c.standard;
        EXPECT_EQ(DecodeBase64(c.url, Base64::Url).value(), c.bytes) << c.url;
    }
}

TEST(Base64, EveryByteRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const std::string bytes = all.substr(0, n);
        for (Base64 kind : {Base64::Standard, Base64::Url})
            EXPECT_EQ(DecodeBase64(EncodeBase64(bytes, kind), kind).value(), bytes) << n;
    }
}

// Strictness keeps one text per byte string: a credential or a signature
// cannot be respelled to slip past a comparison of texts.
TEST(Base64, RefusesAnythingButTheCanonicalText) {
    struct Case {
        const char* text;
        Base64 kind;
    };
    const Case cases[] = {
        {"Zg", Base64::Standard},      // padding missing
        {"Zg=", Base64::Standard},     // length not a multiple of 4
        {"Z===", Base64::Standard},    // three pads
        {"Zg==Zg==", Base64::Standard},  // padding inside
        {"Zh==", Base64::Standard},    // stray bits in the last character
        {"-_8=", Base64::Standard},    // URL alphabet
        {"Zm9v\n", Base64::Standard},  // line break
        {"Zg==", Base64::Url},         // padding where there is none
        {"A", Base64::Url},            // impossible length
        {"+/8", Base64::Url},          // standard alphabet
        {"-_9", Base64::Url},          // stray bits
        {"AB C", Base64::Url},
    };
    for (const Case& c : cases) EXPECT_FALSE(DecodeBase64(c.text, c.kind).has_value()) << c.text;
}

}  // namespace
}  // namespace pellix::util
