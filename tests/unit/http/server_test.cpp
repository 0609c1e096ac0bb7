#include "http/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "http/router.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_cert.hpp"

namespace pellix {
namespace {

using support::HttpClient;
using support::HttpRequest;

// ---- a raw client for what curl will not send ----

struct RawResponse {
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false;  // the server closed after this answer
    std::string Header(std::string_view name) const {
        std::string key = "\r\n" + std::string(name) + ": ";
        auto pos = head.find(key);
        if (pos == std::string::npos) return {};
        auto start = pos + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Connected() const { return connected_; }
    int Fd() const { return fd_; }

    bool Send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One answer; a body is expected unless headOnly.
    RawResponse Read(bool headOnly = false) {
        RawResponse r;
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                r.closed = true;
                return r;
            }
        }
        r.head = buf_.substr(0, end + 2);
        buf_.erase(0, end + 4);
        r.status = std::stoi(r.head.substr(9, 3));
        r.closed = r.Header("Connection") == "close";
        if (headOnly || r.status < 200 || r.status == 204 || r.status == 304) return r;
        if (r.Header("Transfer-Encoding") == "chunked") {
            for (;;) {
                std::size_t eol;
                while ((eol = buf_.find("\r\n")) == std::string::npos) {
                    if (!fill()) return r;
                }
                std::size_t size = std::stoul(buf_.substr(0, eol), nullptr, 16);
                while (buf_.size() < eol + 2 + size + 2) {
                    if (!fill()) return r;
                }
                r.body.append(buf_, eol + 2, size);
                buf_.erase(0, eol + 2 + size + 2);
                if (size == 0) return r;
            }
        }
        std::string cl = r.Header("Content-Length");
        if (!cl.empty()) {
            std::size_t want = std::stoul(cl);
            while (buf_.size() < want) {
                if (!fill()) break;
            }
            r.body = buf_.substr(0, want);
            buf_.erase(0, std::min(want, buf_.size()));
            return r;
        }
        while (fill()) {
        }
        r.body = std::move(buf_);
        buf_.clear();
        r.closed = true;
        return r;
    }

    // True when the server closed the connection (reads hit the end).
    bool SeesClose() {
        while (fill()) {
        }
        return eof_;
    }

private:
    bool fill() {
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            eof_ = n == 0 || errno == ECONNRESET;
            return false;
        }
        buf_.append(tmp, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string buf_;
};

// ---- the server under test ----

struct Served {
    std::unique_ptr<http::Server> server;
    std::uint16_t port = 0;
};

Served startServer(http::ServeFunc serve, bool tls = false, const support::CertFiles* cert = nullptr) {
    http::ServerOptions o;
    o.address = "127.0.0.1:0";
    o.tls = tls;
    if (cert != nullptr) {
        o.certFile = cert->cert;
        o.keyFile = cert->key;
    }
    Served s;
    s.server = std::make_unique<http::Server>(o, std::move(serve));
    auto port = s.server->Start();
    EXPECT_TRUE(port.has_value()) << (port ? "" : port.error().text);
    s.port = port.value_or(0);
    return s;
}

// The test routes, through the real router so that method tokens travel the
// whole way.
struct Routes {
    http::Router router;
    std::string fileToSend;
    std::string bigFile;
    std::atomic<std::size_t> largestRead{0};
    std::atomic<std::uint64_t> uploaded{0};
    std::atomic<bool> writeFailed{false};
    std::atomic<bool> streamEnded{false};

    Routes() {
        router.GET("/hello", {[](http::Context& c) { c.String(200, "text/plain", "hello"); }});
        router.Handle("HEAD", "/hello", {[](http::Context& c) { c.String(200, "text/plain", "hello"); }});
        router.GET("/chunked", {[](http::Context& c) {
                       c.writer.Header().Set("Content-Type", "text/plain");
                       for (int i = 0; i < 3; ++i) {
                           (void)c.writer.Write("piece" + std::to_string(i) + ";");
                           (void)c.writer.Flush();
                       }
                   }});
        router.GET("/big-stream", {[](http::Context& c) {
                       // Unknown length, larger than what the server holds back.
                       std::string piece(10000, 'z');
                       for (int i = 0; i < 5; ++i) (void)c.writer.Write(piece);
                   }});
        router.GET("/file", {[this](http::Context& c) {
                       int fd = ::open(fileToSend.c_str(), O_RDONLY | O_CLOEXEC);
                       off_t size = ::lseek(fd, 0, SEEK_END);
                       c.writer.Header().Set("Content-Length", std::to_string(size - 10));
                       auto r = c.writer.SendFile(fd, 10, static_cast<std::uint64_t>(size - 10));
                       EXPECT_TRUE(r.has_value());
                       ::close(fd);
                   }});
        router.Handle("PROPFIND", "/dav/*path", {[](http::Context& c) {
                          c.String(207, "text/xml", "propfind " + c.Param("path"));
                      }});
        router.Handle("BREW", "/pot", {[](http::Context& c) { c.String(418, "text/plain", "teapot"); }});
        router.POST("/echo", {[](http::Context& c) {
                        auto body = c.request.ReadBody();
                        c.String(200, "text/plain", body ? *body : "error: " + body.error().text);
                    }});
        router.POST("/ignore", {[](http::Context& c) { c.String(200, "text/plain", "ignored"); }});
        router.POST("/upload", {[this](http::Context& c) {
                        std::vector<char> buf(64 * 1024);
                        std::uint64_t total = 0;
                        for (;;) {
                            auto n = c.request.body->Read(buf.data(), buf.size());
                            if (!n || *n == 0) break;
                            total += *n;
                            std::size_t prev = largestRead.load();
                            while (*n > prev && !largestRead.compare_exchange_weak(prev, *n)) {
                            }
                        }
                        uploaded = total;
                        c.String(200, "text/plain", std::to_string(total));
                    }});
        router.GET("/endless", {[this](http::Context& c) {
                        c.writer.Header().Set("Content-Type", "application/octet-stream");
                        std::string piece(256 * 1024, 'e');
                        for (int i = 0; i < 4000; ++i) {  // 1 GB unless the client leaves
                            if (!c.writer.Write(piece)) {
                                writeFailed = true;
                                break;
                            }
                        }
                        streamEnded = true;
                    }});
        router.GET("/bigfile", {[this](http::Context& c) {
                        int fd = ::open(bigFile.c_str(), O_RDONLY | O_CLOEXEC);
                        off_t size = ::lseek(fd, 0, SEEK_END);
                        c.writer.Header().Set("Content-Length", std::to_string(size));
                        if (!c.writer.SendFile(fd, 0, static_cast<std::uint64_t>(size))) writeFailed = true;
                        ::close(fd);
                        streamEnded = true;
                    }});
        router.GET("/throws", {[](http::Context&) { throw std::runtime_error("boom"); }});
    }

    http::ServeFunc Serve() {
        return [this](http::Request& req, http::ResponseWriter& w) { router.ServeHTTP(req, w); };
    }
};

std::size_t openFds() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::size_t peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
    }
    return 0;
}

// ---- the same behaviour over plain TCP and TLS ----

class ServerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        tls_ = GetParam();
        if (tls_) cert_ = support::WriteSelfSignedCert(dir_.Path().string());
        routes_.fileToSend = dir_ / "file.bin";
        std::string content;
        for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
        dir_.Write("file.bin", content);
        fileContent_ = content;
        served_ = startServer(routes_.Serve(), tls_, tls_ ? &cert_ : nullptr);
    }
    HttpClient client() {
        return HttpClient(std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(served_.port),
                          tls_ ? cert_.cert : "");
    }

    bool tls_ = false;
    support::TempDir dir_;
    support::CertFiles cert_;
    Routes routes_;
    Served served_;
    std::string fileContent_;
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ServerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST_P(ServerTest, KeepAliveCarriesManyRequestsOnOneConnection) {
    HttpClient c = client();
    for (int i = 0; i < 5; ++i) {
        auto r = c.Get("/hello");
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "hello");
        EXPECT_EQ(r.Header("Content-Length"), "5");
        EXPECT_FALSE(r.Header("Date").empty());
    }
    EXPECT_EQ(c.Connections(), 1);
}

TEST_P(ServerTest, AnswerFraming) {
    HttpClient c = client();
    auto chunked = c.Get("/chunked");
    EXPECT_EQ(chunked.body, "piece0;piece1;piece2;");
    EXPECT_EQ(chunked.Header("Transfer-Encoding"), "chunked");

    auto held = c.Get("/big-stream");
    EXPECT_EQ(held.body, std::string(50000, 'z'));

    auto head = c.Do(HttpRequest{"HEAD", "/hello", {}, {}});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), "5");
    EXPECT_EQ(head.body, "");

    auto file = c.Get("/file");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, fileContent_.substr(10));

    auto again = c.Get("/hello");  // the connection survived all of the above
    EXPECT_EQ(again.body, "hello");
    EXPECT_EQ(c.Connections(), 1);
}

TEST_P(ServerTest, AnyMethodTokenIsRouted) {
    HttpClient c = client();
    auto prop = c.Do(HttpRequest{"PROPFIND", "/dav/a%20b/c", {{"Depth", "1"}}, {}});
    EXPECT_EQ(prop.status, 207);
    EXPECT_EQ(prop.body, "propfind /a b/c");
    auto brew = c.Do(HttpRequest{"BREW", "/pot", {}, {}});
    EXPECT_EQ(brew.status, 418);
    auto unknown = c.Do(HttpRequest{"MKCOL", "/pot", {}, {}});
    EXPECT_EQ(unknown.status, 404);  // no no-route chain installed
}

TEST_P(ServerTest, StreamedUploadIsReadInPiecesWithBoundedMemory) {
    constexpr std::uint64_t kSize = 50ull << 20;
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak-memory mark
    std::size_t before = peakRssKb();

    struct Source {
        std::uint64_t left;
        static size_t read(char* buf, size_t size, size_t n, void* user) {
            auto* s = static_cast<Source*>(user);
            std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size * n, s->left));
            std::memset(buf, 'u', k);
            s->left -= k;
            return k;
        }
    } source{kSize};
    std::string body;
    CURL* h = curl_easy_init();
    std::string url = std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(served_.port) + "/upload";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (tls_) curl_easy_setopt(h, CURLOPT_CAINFO, cert_.cert.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "POST");
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Source::read);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kSize));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
        static_cast<std::string*>(u)->append(d, s * n);
        return s * n;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);

    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, std::to_string(kSize));
    EXPECT_EQ(routes_.uploaded.load(), kSize);
    EXPECT_LE(routes_.largestRead.load(), 64u * 1024);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed blocks resident
    // Neither side may hold the body whole: far below 50 MB of growth.
    EXPECT_LT(peakRssKb() - before, 20u * 1024) << "peak grew from " << before << " kB";
#else
    (void)before;
#endif
}

TEST_P(ServerTest, ClientLeavingMidAnswerGivesTheHandlerAnErrorAndServingGoesOn) {
    // A sparse 1 GB file: sendfile and the TLS copy loop both meet the
    // vanished peer.
    routes_.bigFile = dir_ / "big.bin";
    {
        int fd = ::open(routes_.bigFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_EQ(::ftruncate(fd, 1ll << 30), 0);
        ::close(fd);
    }
    // A handler streaming more than the answer window waits for the client
    // and learns that it left; a file is sent after its handler returned,
    // so that handler never sees the failure, and the file's descriptor is
    // released with the connection.
    struct Case {
        const char* path;
        bool handlerSeesFailure;
    };
    for (int i = 0; i < 4; ++i) client().Get("/hello");  // every loop has made its poller
    const std::size_t fdsBefore = openFds();
    for (auto [path, handlerSeesFailure] : {Case{"/endless", true}, Case{"/bigfile", false}}) {
        routes_.streamEnded = false;
        routes_.writeFailed = false;
        CURL* h = curl_easy_init();
        std::string url = std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(served_.port) + path;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        if (tls_) curl_easy_setopt(h, CURLOPT_CAINFO, cert_.cert.c_str());
        std::size_t got = 0;
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void* u) -> size_t {
            auto* count = static_cast<std::size_t*>(u);
            *count += s * n;
            return *count > (1u << 20) ? 0 : s * n;  // returning short aborts the transfer
        });
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
        EXPECT_EQ(curl_easy_perform(h), CURLE_WRITE_ERROR) << path;
        curl_easy_cleanup(h);

        for (int i = 0; i < 1000 && !routes_.streamEnded; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(routes_.streamEnded) << path;
        EXPECT_EQ(routes_.writeFailed, handlerSeesFailure) << path;
    }
    // Every broken connection is released, with the files it was sending.
    for (int i = 0; i < 300 && served_.server->ConnectionCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(served_.server->ConnectionCount(), 0u);
    EXPECT_EQ(openFds(), fdsBefore);

    HttpClient c = client();
    EXPECT_EQ(c.Get("/hello").body, "hello");
}

// ---- wire details a library client does not expose ----

class RawServerTest : public ::testing::Test {
protected:
    void SetUp() override { served_ = startServer(routes_.Serve()); }
    Routes routes_;
    Served served_;
};

TEST_F(RawServerTest, PipelinedRequestsAreAnsweredInOrder) {
    RawClient c(served_.port);
    ASSERT_TRUE(c.Connected());
    ASSERT_TRUE(c.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
                       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nping"
                       "POST /ignore HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nunread"
                       "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(c.Read().body, "hello");
    EXPECT_EQ(c.Read().body, "ping");
    EXPECT_EQ(c.Read().body, "ignored");  // its body is skipped, not taken as the next head
    EXPECT_EQ(c.Read().body, "hello");
}

TEST_F(RawServerTest, UnreadBodyIsDrainedAndTheConnectionKept) {
    RawClient c(served_.port);
    ASSERT_TRUE(c.Send("POST /ignore HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b') +
                       "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(c.Read().body, "ignored");
    EXPECT_EQ(c.Read().body, "hello");
}

TEST_F(RawServerTest, ChunkedRequestBody) {
    RawClient c(served_.port);
    ASSERT_TRUE(c.Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n"));
    auto r = c.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "abcdefgh");
}

TEST_F(RawServerTest, ExpectContinueIsAnsweredWhenTheBodyIsWanted) {
    // A small body is always wanted: the loop reads it before the handler.
    RawClient c(served_.port);
    ASSERT_TRUE(c.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
    auto cont = c.Read(true);
    EXPECT_EQ(cont.status, 100);
    ASSERT_TRUE(c.Send("data"));
    EXPECT_EQ(c.Read().body, "data");

    // A large one only when the handler reads it; a handler that never
    // reads gets no 100, the body never sent is not waited for, and the
    // connection ends after the answer.
    RawClient d(served_.port);
    ASSERT_TRUE(d.Send("POST /ignore HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\nExpect: 100-continue\r\n\r\n"));
    auto r = d.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.closed);
}

TEST_F(RawServerTest, Http10GetsCloseDelimitedOrKeptAliveAnswers) {
    RawClient c(served_.port);
    ASSERT_TRUE(c.Send("GET /chunked HTTP/1.0\r\n\r\n"));
    auto r = c.Read();
    EXPECT_EQ(r.body, "piece0;piece1;piece2;");
    EXPECT_EQ(r.Header("Transfer-Encoding"), "");
    EXPECT_TRUE(c.SeesClose());

    RawClient k(served_.port);
    ASSERT_TRUE(k.Send("GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /hello HTTP/1.0\r\n\r\n"));
    auto first = k.Read();
    EXPECT_EQ(first.Header("Connection"), "keep-alive");
    EXPECT_EQ(first.body, "hello");
    EXPECT_EQ(k.Read().body, "hello");
    EXPECT_TRUE(k.SeesClose());
}

TEST_F(RawServerTest, BadRequestsAreRefusedAndServingGoesOn) {
    struct Case {
        std::string label, request;
        int status;
    } cases[] = {
        {"garbage", "NONSENSE\r\n\r\n", 400},
        {"bad version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 400},
        {"bad header", "GET / HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"no host", "GET /hello HTTP/1.1\r\n\r\n", 400},
        {"two hosts", "GET /hello HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"bad escape", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"relative target", "GET hello HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"bad length", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400},
        {"oversized head", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        RawClient raw(served_.port);
        ASSERT_TRUE(raw.Connected());
        raw.Send(c.request);
        auto r = raw.Read();
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.head << r.body;
        EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << c.label;
        EXPECT_TRUE(raw.SeesClose()) << c.label;

        RawClient next(served_.port);
        next.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(next.Read().body, "hello") << "after " << c.label;
    }
}

TEST_F(RawServerTest, AbsoluteFormTargetIsRouted) {
    RawClient c(served_.port);
    c.Send("GET http://example.com/hello?x=1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
    EXPECT_EQ(c.Read().body, "hello");
}

TEST_F(RawServerTest, AnExceptionEscapingTheChainIsA500) {
    RawClient c(served_.port);
    c.Send("GET /throws HTTP/1.1\r\nHost: x\r\n\r\nGET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    auto r = c.Read();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(c.Read().body, "hello");
}

TEST_F(RawServerTest, StopEndsBlockedHandlersAndIdleConnections) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<RawClient>(served_.port));
        idle.back()->Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(idle.back()->Read().body, "hello");
    }
    RawClient uploading(served_.port);  // its handler waits for a body that never comes
    uploading.Send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\nabc");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto start = std::chrono::steady_clock::now();
    served_.server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (auto& c : idle) EXPECT_TRUE(c->SeesClose());
}

// Handlers run on the loop's own threads and may block; while every one of
// them is inside a handler, the loop must still accept and answer others.
TEST(ServerThreads, BlockedHandlersDoNotHoldUpOtherConnections) {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> waiting{0};
    http::Router router;
    router.GET("/block", {[&](http::Context& c) {
                   ++waiting;
                   std::unique_lock lock(mu);
                   cv.wait(lock, [&] { return release; });
                   c.String(200, "text/plain", "released");
               }});
    router.GET("/hello", {[](http::Context& c) { c.String(200, "text/plain", "hello"); }});
    http::ServerOptions o;
    o.address = "127.0.0.1:0";
    o.threads = 1;
    http::Server server(o, [&](http::Request& req, http::ResponseWriter& w) { router.ServeHTTP(req, w); });
    auto port = server.Start();
    ASSERT_TRUE(port.has_value());

    constexpr int kBlocked = 6;
    std::vector<std::unique_ptr<RawClient>> blocked;
    for (int i = 0; i < kBlocked; ++i) {
        blocked.push_back(std::make_unique<RawClient>(*port));
        blocked.back()->Send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waiting < kBlocked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(waiting, kBlocked);  // all of them run at once

    RawClient other(*port);
    other.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(other.Read().body, "hello");
    {
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    for (auto& c : blocked) EXPECT_EQ(c->Read().body, "released");
}

TEST(ServerStart, ListenAndTlsErrorsAreReturned) {
    auto noop = [](http::Request&, http::ResponseWriter&) {};
    auto options = [](std::string address, std::string cert = {}, std::string key = {}) {
        http::ServerOptions o;
        o.address = std::move(address);
        o.tls = !cert.empty();
        o.certFile = std::move(cert);
        o.keyFile = std::move(key);
        return o;
    };
    Served first = startServer(noop);

    http::Server taken(options("127.0.0.1:" + std::to_string(first.port)), noop);
    auto r = taken.Start();
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().text.find("address already in use"), std::string::npos) << r.error().text;

    http::Server colons(options(":::0"), noop);
    EXPECT_FALSE(colons.Start().has_value());

    support::TempDir dir;
    http::Server noCert(options("127.0.0.1:0", dir / "cert.pem", dir / "key.pem"), noop);
    auto missing = noCert.Start();
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().text.find("no such file or directory"), std::string::npos) << missing.error().text;

    dir.Write("junk.pem", "not a certificate");
    http::Server junk(options("127.0.0.1:0", dir / "junk.pem", dir / "junk.pem"), noop);
    EXPECT_FALSE(junk.Start().has_value());

    http::Server v6(options("[::1]:0"), noop);
    auto port = v6.Start();
    if (port) {
        EXPECT_GT(*port, 0);  // hosts without IPv6 may refuse; no crash either way
    }
}

}  // namespace
}  // namespace pellix
