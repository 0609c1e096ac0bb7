// The outgoing client against a real HTTPS server of a private CA.

#include "http/client.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_cert.hpp"

namespace pellix::http {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Answers one connection with fixed bytes and closes it without a TLS
// goodbye: what a server that ends its answer by closing sends.
class RawServer {
public:
    // A null tls means plain HTTP. The certificate files are read here, so the pointer is not
    // needed after construction.
    RawServer(std::string answer, const support::CaSignedFiles* tls) : answer_(std::move(answer)) {
        if (tls) {
            tls_.emplace(asio::ssl::context::tls_server);
            tls_->use_certificate_chain_file(tls->cert);
            tls_->use_private_key_file(tls->key, asio::ssl::context::pem);
        }
        acceptor_.open(asio::ip::tcp::v4());
        // Port 0 lets the system pick a free port, which Url() reads back later.
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        // Started last, once the socket listens and the TLS context is ready. A client that
        // connects before the thread reaches accept just waits in the queue.
        thread_ = std::thread([this] { serveOne(); });
    }
    // The join waits for serveOne, whose accept blocks until someone connects. Every RawServer
    // therefore needs one connection, or its destructor hangs.
    ~RawServer() { thread_.join(); }

    std::string Url(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/x";
    }

private:
    template <class Stream>
    void answer(Stream& s) {
        asio::streambuf head;
        boost::system::error_code ec;
        // Reads up to the blank line that ends the request head and no further, which suits the
        // GET requests sent here: they have no body.
        asio::read_until(s, head, "\r\n\r\n", ec);
        // Errors go to ec because a client may hang up early, for instance on a body over its cap.
        // An exception leaving the server thread would end the whole test program.
        if (!ec) asio::write(s, asio::buffer(answer_), ec);
    }

    void serveOne() {
        asio::ip::tcp::socket sock(io_);
        acceptor_.accept(sock);
        if (!tls_) return answer(sock);
        asio::ssl::stream<asio::ip::tcp::socket&> s(sock, *tls_);
        boost::system::error_code ec;
        // A client that refuses the certificate makes the handshake fail; that is an expected
        // outcome, so no answer is sent and the thread just ends.
        s.handshake(asio::ssl::stream_base::server, ec);
        if (!ec) answer(s);
    }

    std::string answer_;
    asio::io_context io_;
    std::optional<asio::ssl::context> tls_;
    // Built from io_, so it has to stay declared after it: members are initialised in order of
    // declaration.
    asio::ip::tcp::acceptor acceptor_{io_};
    std::thread thread_;
};

class ClientTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so all of them share one server and its
    // authority file. The handler echoes what it received, which lets a test check the sent
    // request through the response body.
    static void SetUpTestSuite() {
        server_ = std::make_unique<support::FakeServer>(
            support::FakeServerOptions{.tls = true}, [](const support::FakeRequest& r) -> support::FakeResponse {
                // Well beyond the 300 ms limit of the slow-call test, so that test does not depend
                // on close timing.
                if (r.target == "/slow") std::this_thread::sleep_for(1500ms);
                if (r.target == "/big") return {200, std::string(2000, 'x')};
                return {201, r.method + " " + r.Header("x-probe") + " " + r.Header("content-type") + " " + r.body};
            });
    }
    static void TearDownTestSuite() { server_.reset(); }

    // Takes the address from server_, so it can be called only between the suite's set-up and
    // tear-down.
    static OutgoingRequest post(const std::string& path) {
        return {.method = "POST", .url = server_->BaseUrl() + path,
                .headers = {{"X-Probe", "p1"}, {"Content-Type", "application/json"}}, .body = R"({"a":1})"};
    }

    static inline std::unique_ptr<support::FakeServer> server_;
};

TEST_F(ClientTest, SendsMethodHeadersAndBodyAndGivesAnyStatus) {
    // The handler's 201 also shows that the status is passed on as received, not reduced to
    // success or failure.
    Result<IncomingResponse> r = Send(post("/echo"), {.caFile = server_->CaFile()});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, R"(POST p1 application/json {"a":1})");
}

TEST_F(ClientTest, CertificateOfAnUntrustedAuthorityIsRefused) {
    // A session verified with the extra authority is never resumed by calls
    // that do not trust it.
    ASSERT_TRUE(Send(post("/echo"), {.caFile = server_->CaFile()}));
    // Covers both no extra authority and a file that does not exist. The missing file has to fail
    // the call rather than be ignored.
    for (const std::string ca : {"", "/nonexistent/ca.pem"}) {
        SCOPED_TRACE(ca);
        Result<IncomingResponse> r = Send(post("/echo"), {.caFile = ca});
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().text.empty());
    }
}

// The path stays the same while its content changes, so a client that remembered authorities by
// path alone would fail at the second step. The third step restores the first authority and shows
// that the refusal came from the file's content.
TEST_F(ClientTest, ChangedAuthorityFileIsReadAgain) {
    support::TempDir dir;
    const support::CaSignedFiles other = support::WriteCaSignedCert(dir.Path().string());
    const std::string caFile = (dir.Path() / "trusted.pem").string();
    auto trust = [&](const std::string& pem) {
        // Overwriting must be asked for: by default copy_file fails when the target exists, as it
        // does from the second call on.
        std::filesystem::copy_file(pem, caFile, std::filesystem::copy_options::overwrite_existing);
    };
    trust(server_->CaFile());
    EXPECT_TRUE(Send(post("/echo"), {.caFile = caFile}));
    trust(other.ca);
    EXPECT_FALSE(Send(post("/echo"), {.caFile = caFile}));
    trust(server_->CaFile());
    EXPECT_TRUE(Send(post("/echo"), {.caFile = caFile}));
}

// Going over the cap is not an error: the call succeeds with tooLarge set and an empty body, not a
// shortened one. The cap is inclusive, so 2000 bytes pass a cap of 2000.
TEST_F(ClientTest, BodyOverTheCapIsDroppedWhole) {
    Result<IncomingResponse> r = Send(post("/big"), {.caFile = server_->CaFile(), .maxBody = 1000});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(r->tooLarge);
    EXPECT_TRUE(r->body.empty());
    r = Send(post("/big"), {.caFile = server_->CaFile(), .maxBody = 2000});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->tooLarge);
    EXPECT_EQ(r->body.size(), 2000u);
}

// Bodies of every framing, over plain HTTP and over TLS closed without a
// goodbye: ended by the close, chunked, and either over the cap.
TEST(ClientFraming, BodiesOfEveryFramingAreReadAndCapped) {
    support::TempDir dir;
    const support::CaSignedFiles certs = support::WriteCaSignedCert(dir.Path().string());
    // Chunks of 6 and 5 bytes make "hello world", 11 in all. With a cap of 8 the first chunk still
    // fits and the second goes over, so the cap has to count across chunks.
    const std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nhello \r\n5\r\nworld\r\n0\r\n\r\n";
    // No length and no chunking: only the end of the connection marks the end of the body.
    const std::string untilClose = "HTTP/1.1 203 Fine\r\nContent-Type: text/plain\r\n\r\nhello world";
    struct Case {
        const char* name;
        std::string answer;
        std::size_t cap;
        bool tooLarge;
        long status;
    };
    // The last case puts a 100 answer in front; the status expected is that of the final answer,
    // 200.
    const Case cases[] = {
        {"chunked", chunked, 100, false, 200},
        {"chunked over the cap", chunked, 8, true, 200},
        {"ended by close", untilClose, 100, false, 203},
        {"ended by close over the cap", untilClose, 8, true, 203},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + chunked, 100, false, 200},
    };
    for (const Case& c : cases) {
        for (const bool tls : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tls ? " over TLS" : ""));
            // Created anew for each run because it serves a single connection; its destructor
            // joins the thread before the next round.
            RawServer server(c.answer, tls ? &certs : nullptr);
            Result<IncomingResponse> r =
                Send({.method = "GET", .url = server.Url(tls ? "https" : "http")}, {.caFile = certs.ca, .maxBody = c.cap});
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(r->status, c.status);
            EXPECT_EQ(r->tooLarge, c.tooLarge);
            EXPECT_EQ(r->body, c.tooLarge ? "" : "hello world");
        }
    }
}

TEST(ClientFraming, AnswerCutShortOfItsLengthFails) {
    // Announces 50 bytes and sends 5 before closing. Unlike a body that is ended by the close,
    // this one is known to be incomplete, so the call fails instead of returning "hello".
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello", nullptr);
    Result<IncomingResponse> r = Send({.method = "GET", .url = server.Url("http")}, {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("transfer closed"), std::string::npos) << r.error().text;
}

// The authority is trusted, but the certificate names another host.
TEST(ClientTls, CertificateOfAnotherHostIsRefused) {
    support::TempDir dir;
    const support::CaSignedFiles certs = support::WriteCaSignedCert(dir.Path().string(), "DNS:elsewhere.example");
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", &certs);
    Result<IncomingResponse> r = Send({.method = "GET", .url = server.Url("https")}, {.caFile = certs.ca});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("certificate"), std::string::npos) << r.error().text;
}

// The server sleeps 1500 ms before answering, so the 300 ms limit on the whole call must end it
// first.
TEST_F(ClientTest, TotalTimeLimitEndsASlowCall) {
    Result<IncomingResponse> r = Send(post("/slow"), {.caFile = server_->CaFile(), .totalTimeout = 300ms});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("timed out"), std::string::npos) << r.error().text;
}

TEST_F(ClientTest, OnlyHttpAndHttpsAreSpoken) {
    // The path exists on common Unix systems, so a client that did speak file: would be likely to
    // succeed here; the failure comes from the scheme, not from a missing file.
    Result<IncomingResponse> r = Send({.method = "POST", .url = "file:///etc/passwd"}, {});
    EXPECT_FALSE(r);
}

}  // namespace
}  // namespace pellix::http
