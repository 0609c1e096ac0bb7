#include "util/digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ToMD5, KnownVectors) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        // RFC 1321 test suite.
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Every byte counts, an embedded NUL included.
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
        // Password followed by salt, as stored for accounts.
        {"804937abcdefghijklmnop", "50c727a9ab48f2a81300e008cba29c78"},
    };
    for (const auto& c : cases) EXPECT_EQ(pellix::util::ToMD5(c.in), c.want) << c.in;
}

}  // namespace
