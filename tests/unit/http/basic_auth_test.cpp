#include "http/basic_auth.hpp"

#include <gtest/gtest.h>

namespace {

using pellix::http::ParseBasicAuth;

TEST(BasicAuth, StrictBase64WithAColon) {
    struct Case {
        std::string header;
        bool ok;
        std::string user, password;
    };
    const Case cases[] = {
        {"Basic YWRtaW46c2VjcmV0", true, "admin", "secret"},
        {"basic YWRtaW46c2VjcmV0", true, "admin", "secret"},
        // One after the other on one thread: a long pair, a failure and a
        // short pair do not see each other's bytes.
        {"Basic YS1yYXRoZXItbG9uZy11c2VyLW5hbWU6YW5kLWEtcGFzc3dvcmQtbG9uZ2VyLXRoYW4tdGhhdA==", true,
         "a-rather-long-user-name", "and-a-password-longer-than-that"},
        {"Basic YWRtaW46c2VjcmV0=", false, "", ""},
        {"Basic YTpiOmM=", true, "a", "b:c"},   // the password may hold colons
        {"Basic OnB3", true, "", "pw"},
        {"Basic YWRtaW4=", false, "", ""},      // no colon
        {"Basic YWRtaW46c2VjcmV0=", false, "", ""},
        {"Basic !!!!", false, "", ""},
        {"Bearer YWRtaW46c2VjcmV0", false, "", ""},
        {"Basic", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        auto got = ParseBasicAuth(c.header);
        ASSERT_EQ(got.has_value(), c.ok) << c.header;
        if (c.ok) {
            EXPECT_EQ(got->username, c.user) << c.header;
            EXPECT_EQ(got->password, c.password) << c.header;
        }
    }
}

}  // namespace
