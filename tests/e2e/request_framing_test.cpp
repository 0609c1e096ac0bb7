// Where a request's body ends, as the real server reads it off the wire:
// chunk lines and trailers are bounded, and a head whose framing another
// server could read differently (a transfer coding that is not chunked
// alone, a Content-Length beside one, a folded line) is refused and the
// connection closed, so nothing behind it is taken as a request.

#include <string>

#include "e2e/dav_e2e.hpp"
#include "support/raw_client.hpp"

namespace pellix::e2e {
namespace {

using support::RawClient;

class RequestFraming : public DavE2E {
protected:
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server_->Port()) + "\r\n"; }
    std::string login() const {
        return "POST /admin/login HTTP/1.1\r\n" + host() + "Content-Type: application/json\r\n";
    }
    std::string upload() const {
        return "PUT /dav/up.txt HTTP/1.1\r\n" + host() + "Authorization: " + basic("admin", kAdminPassword) + "\r\n";
    }
    // The server still answers on a new connection.
    void stillServes() const {
        auto r = server_->Client().Do({.method = "GET", .path = "/preference"});
        EXPECT_EQ(r.status, 200) << r.body;
    }
};

// A chunk line (or the trailers after the last chunk) that never ends is
// answered while the client is still sending it, not held until it ends.
TEST_F(RequestFraming, EndlessChunkLinesAndTrailersAreRefused) {
    const std::string endless(256 * 1024, 'a');
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* label;
        std::string request;
    } cases[] = {
        // Read ahead by the loop before the handler runs.
        {"extension of a sign-in", login() + chunked + "2\r\n{}\r\n1;" + endless},
        {"trailers of a sign-in", login() + chunked + "2\r\n{}\r\n0\r\nX-T: " + endless},
        // Taken into a file by the handler's sink.
        {"extension of an upload", upload() + chunked + "5\r\nhello\r\n1;" + endless},
        {"chunk size of an upload", upload() + chunked + std::string(8192, '0')},
    };
    for (const auto& c : cases) {
        RawClient raw(server_->Port());
        ASSERT_TRUE(raw.Connected());
        raw.Send(c.request);
        auto r = raw.Read();
        EXPECT_EQ(r.status, 400) << c.label << "\n" << r.head << r.body;
        EXPECT_TRUE(r.closed) << c.label;
        EXPECT_TRUE(raw.SeesClose()) << c.label;
        EXPECT_FALSE(exists("up.txt")) << c.label;  // a broken upload stores nothing
    }
    stillServes();
}

TEST_F(RequestFraming, DoubtfulFramingIsRefusedAndTheRestUnread) {
    // What a server that reads the framing differently would take as a
    // second request.
    const std::string hidden = "GET /preference HTTP/1.1\r\n" + host() + "\r\n";
    struct Case {
        const char* label;
        std::string request;
        int status;
    } cases[] = {
        {"coding other than chunked", login() + "Transfer-Encoding: xchunked\r\n\r\n" + hidden, 400},
        {"chunked, then another coding", login() + "Transfer-Encoding: chunked, identity\r\n\r\n" + hidden, 400},
        {"chunked twice", login() + "Transfer-Encoding: chunked, chunked\r\n\r\n" + hidden, 400},
        {"a coding beside a length", login() + "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}" + hidden, 400},
        {"chunked in HTTP/1.0", "POST /admin/login HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         400},
        {"folded field", login() + "X-Note: a\r\n b\r\nContent-Length: 2\r\n\r\n{}" + hidden, 400},
        {"coding the server does not undo", login() + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         501},
    };
    for (const auto& c : cases) {
        RawClient raw(server_->Port());
        ASSERT_TRUE(raw.Connected());
        raw.Send(c.request);
        auto r = raw.Read();
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.head << r.body;
        EXPECT_TRUE(r.closed) << c.label;
        EXPECT_EQ(raw.Skip(1 << 20), 0u) << c.label << ": something more was answered";
        EXPECT_TRUE(raw.SeesClose()) << c.label;
    }
    stillServes();
}

}  // namespace
}  // namespace pellix::e2e
