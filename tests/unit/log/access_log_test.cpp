#include "log/access_log.hpp"

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pellix::log {
namespace {

// Runs f with the process's zone set to tz, then restores it.
template <class F>
void inZone(const char* tz, F&& f) {
    const char* old = ::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", tz, 1);
    ::tzset();
    f();
    if (saved) {
        ::setenv("TZ", saved->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// 2024-04-07 11:22:33 UTC.
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(1712488953));

TEST(AccessLine, CombinedLogFormat) {
    inZone("XYZ-5:30", [] {  // POSIX signs are reversed: this is UTC+05:30
        EXPECT_EQ(AccessLine({.host = "203.0.113.9",
                              .user = "admin",
                              .received = kWhen,
                              .method = "GET",
                              .target = "/fd/a.txt?sig=-",
                              .status = 206,
                              .bytes = 1024,
                              .referer = "http://files.example/",
                              .userAgent = "curl/7.88.1"}),
                  "203.0.113.9 - admin [07/Apr/2024:16:52:33 +0530] \"GET /fd/a.txt?sig=- HTTP/1.1\" 206 1024 "
                  "\"http://files.example/\" \"curl/7.88.1\"");
    });
    inZone("XYZ3", [] {  // UTC-03:00
        // A failed sign-in: nobody signed in, nothing but the envelope sent.
        EXPECT_EQ(AccessLine({.host = "::1",
                              .received = kWhen,
                              .method = "POST",
                              .target = "/admin/login",
                              .versionMinor = 0,
                              .status = 200}),
                  "::1 - - [07/Apr/2024:08:22:33 -0300] \"POST /admin/login HTTP/1.0\" 200 - \"-\" \"-\"");
    });
}

// Whatever a client puts in its headers, its name or its path, the line
// keeps its nine fields and stays one line.
TEST(AccessLine, ClientTextCannotForgeALineOrAField) {
    const std::string line = AccessLine({.host = "",
                                         .user = "eve \"x\" 200",
                                         .received = kWhen,
                                         .method = "GET",
                                         .target = "/a\"b\\c",
                                         .status = 200,
                                         .referer = "\" 500 1 \"x",
                                         .userAgent = "ua\n1.2.3.4 - admin [x] \"GET / HTTP/1.1\" 200 1 \"-\" \"\x1b[31m\xc3\xa9"});
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_TRUE(line.starts_with("- - eve\\x20\\\"x\\\"\\x20200 [")) << line;
    EXPECT_NE(line.find("\"GET /a\\\"b\\\\c HTTP/1.1\" 200 - \"\\\" 500 1 \\\"x\" \"ua\\x0a1.2.3.4"), std::string::npos)
        << line;
    EXPECT_TRUE(line.ends_with("\\x1b[31m\\xc3\\xa9\"")) << line;
    // Unescaped quotes: exactly the six that delimit the three quoted fields.
    int quotes = 0;
    for (std::size_t i = 0; i < line.size(); ++i) quotes += line[i] == '"' && (i == 0 || line[i - 1] != '\\');
    EXPECT_EQ(quotes, 6) << line;
}

TEST(RedactTarget, CredentialsInTheQueryAreNotRecorded) {
    struct Case {
        std::string path, query, want;
    };
    const Case cases[] = {
        {"/fd/a.txt", "", "/fd/a.txt"},
        {"/fd/a.txt", "sig=SeCrEt:0", "/fd/a.txt?sig=-"},
        {"/fd/a%20b.txt", "x=1&sig=SeCrEt&y=2", "/fd/a%20b.txt?x=1&sig=-&y=2"},
        {"/fd/a.txt", "%73ig=SeCrEt&SIG=SeCrEt", "/fd/a.txt?%73ig=-&SIG=-"},  // spelled as the server reads it
        {"/x", "token=SeCrEt&password=SeCrEt&pwd=SeCrEt&access_token=SeCrEt", "/x?token=-&password=-&pwd=-&access_token=-"},
        {"/x", "sig&signature=1&&q=sig=x", "/x?sig&signature=1&&q=sig=x"},  // only parameter names count
    };
    for (const Case& c : cases) EXPECT_EQ(RedactTarget(c.path, c.query), c.want) << c.query;
}

}  // namespace
}  // namespace pellix::log
