#include "conf/connection_limits.hpp"

#include <gtest/gtest.h>

#include "conf/conf.hpp"

namespace pellix::conf {
namespace {

using std::chrono::milliseconds;

// What a mistyped limit does: it keeps the default rather than becoming a
// limit of zero (every connection closed at once) or of forever.
TEST(ConnectionLimits, OnlyUsableValuesReplaceTheDefaults) {
    ASSERT_TRUE(UseConfigText("[server]\nfirst_byte_timeout = 0.25\nkeepalive_timeout = 75\nstall_timeout = 0\n"
                              "max_connections = 5000\n"));
    ConnectionLimits got = ReadConnectionLimits();
    EXPECT_EQ(got.firstByteTimeout, milliseconds(250));
    EXPECT_EQ(got.keepaliveTimeout, milliseconds(75'000));
    EXPECT_EQ(got.stallTimeout, std::nullopt);
    EXPECT_EQ(got.maxConnections, 5000u);

    ASSERT_TRUE(UseConfigText("[server]\nfirst_byte_timeout = -1\nkeepalive_timeout = 1e9\nstall_timeout = 5s\n"
                              "max_connections = 0\n"));
    got = ReadConnectionLimits();
    EXPECT_EQ(got.firstByteTimeout, std::nullopt);
    EXPECT_EQ(got.keepaliveTimeout, std::nullopt);
    EXPECT_EQ(got.stallTimeout, std::nullopt);
    EXPECT_EQ(got.maxConnections, std::nullopt);
    ASSERT_TRUE(UseConfigText(""));
}

}  // namespace
}  // namespace pellix::conf
