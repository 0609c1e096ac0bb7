/*
 * Starts real servers on loopback and talks to them over TCP and TLS. A request passes from the
 * server through a ServeFunc into a Router, whose handlers, largely gathered in Routes, report
 * back through the answer and through atomics that the test thread reads. ServerTest runs each
 * case both plain and encrypted, RawServerTest sends exact bytes to check framing and connection
 * reuse, and the remaining tests build servers with their own thread counts and timeouts. Handlers
 * run on the server's threads, so the paths they open are set before the request is sent, and the
 * routes have to outlive the server that calls them.
 */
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
#include "support/raw_client.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_cert.hpp"

namespace pellix {
namespace {

using support::HttpClient;
using support::HttpRequest;
using support::RawClient;
using support::RawResponse;

// ---- the server under test ----

struct Served {
    // Held by pointer so that Served can be returned and assigned to a fixture member while the
    // server itself stays at one address.
    std::unique_ptr<http::Server> server;
    std::uint16_t port = 0;
};

Served startServer(http::ServeFunc serve, bool tls = false, const support::CertFiles* cert = nullptr) {
    http::ServerOptions o;
    // Port 0 lets the system choose a free port, so tests do not collide with each other or with
    // running services. Start() returns the port actually bound.
    o.address = "127.0.0.1:0";
    o.tls = tls;
    if (cert != nullptr) {
        o.certFile = cert->cert;
        o.keyFile = cert->key;
    }
    Served s;
    s.server = std::make_unique<http::Server>(o, std::move(serve));
    auto port = s.server->Start();
    // An EXPECT, because the ASSERT macros need a function returning void. After a failure the
    // port stays 0 and the calling test goes on to fail when it connects.
    EXPECT_TRUE(port.has_value()) << (port ? "" : port.error().text);
    s.port = port.value_or(0);
    return s;
}

// The test routes, through the real router so that method tokens travel the
// whole way.
struct Routes {
    // Several handlers capture this, so a Routes object has to stay where it was constructed and
    // outlive the server using it. Its atomic members already rule out copying and moving.
    http::Router router;
    // Plain strings, unlike the atomics below: the test sets them before it sends the request that
    // reads them, whereas the atomics are written by handlers while the test may be looking.
    std::string fileToSend;
    std::string bigFile;
    std::atomic<std::size_t> largestRead{0};
    std::atomic<std::uint64_t> uploaded{0};
    std::atomic<bool> writeFailed{false};
    // Set as the last step of the handlers for "/endless" and "/bigfile", after writeFailed. A
    // test that sees it true can therefore rely on writeFailed being final.
    std::atomic<bool> streamEnded{false};

    Routes() {
        router.GET("/hello", {[](http::Context& c) { c.String(200, "text/plain", "hello"); }});
        // Writes the same five bytes as the GET handler. The server has to keep the Content-Length
        // of 5 and drop the body, which AnswerFraming checks.
        router.Handle("HEAD", "/hello", {[](http::Context& c) { c.String(200, "text/plain", "hello"); }});
        // Flushing before the end sends the first piece while the total length is still unknown,
        // so an HTTP/1.1 answer has to be chunked and an HTTP/1.0 one ends with the connection.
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
                       // The first ten bytes are skipped, so the length shrinks with them: the
                       // 300000-byte file gives 299990, which the test compares with substr(10) of
                       // the content.
                       c.writer.Header().Set("Content-Length", std::to_string(size - 10));
                       // The descriptor is closed right after this call although the file may
                       // still be on its way to the client, so SendFile must not depend on this
                       // descriptor number staying open.
                       auto r = c.writer.SendFile(fd, 10, static_cast<std::uint64_t>(size - 10));
                       EXPECT_TRUE(r.has_value());
                       ::close(fd);
                   }});
        router.Handle("PROPFIND", "/dav/*path", {[](http::Context& c) {
                          c.String(207, "text/xml", "propfind " + c.Param("path"));
                      }});
        // What a handler sees of its request, to tell one request on a
        // connection from the one before.
        router.GET("/seen/*rest", {[](http::Context& c) {
                       // Sets the header only when the request carries a tag, so an X-Answer in
                       // the reply to an untagged request can only be left over from the previous
                       // one.
                       if (c.request.headers.Has("X-Tag")) c.writer.Header().Set("X-Answer", c.request.Header("X-Tag"));
                       c.String(200, "text/plain",
                                "path=" + c.request.path + " query=" + c.request.rawQuery + " tag=" +
                                    std::string(c.request.Header("X-Tag")) + " rest=" + c.Param("rest"));
                   }});
        router.Handle("BREW", "/pot", {[](http::Context& c) { c.String(418, "text/plain", "teapot"); }});
        router.POST("/echo", {[](http::Context& c) {
                        // A failed read is still answered with status 200 and the error in the
                        // body, so tests of this route have to compare the body and not just the
                        // status.
                        auto body = c.request.ReadBody();
                        c.String(200, "text/plain", body ? *body : "error: " + body.error().text);
                    }});
        // Leaves the body unread on purpose of the route, so the server itself must deal with
        // those bytes before it can take the next request from the connection.
        router.POST("/ignore", {[](http::Context& c) { c.String(200, "text/plain", "ignored"); }});
        router.POST("/upload", {[this](http::Context& c) {
                        std::vector<char> buf(64 * 1024);
                        std::uint64_t total = 0;
                        for (;;) {
                            auto n = c.request.body->Read(buf.data(), buf.size());
                            // Ends on an error as well as on the end of the body. A broken upload
                            // therefore reports the bytes that arrived so far, and a read that
                            // fails during Stop() lets the handler return.
                            if (!n || *n == 0) break;
                            total += *n;
                            std::size_t prev = largestRead.load();
                            // Raises the maximum without a lock. When the exchange fails, prev is
                            // reloaded with the current value, so the loop ends once this size is
                            // stored or another thread has stored one at least as large.
                            while (*n > prev && !largestRead.compare_exchange_weak(prev, *n)) {
                            }
                        }
                        // Stored before the answer is written, so a test that has received the
                        // answer reads the final count.
                        uploaded = total;
                        c.String(200, "text/plain", std::to_string(total));
                    }});
        router.GET("/endless", {[this](http::Context& c) {
                        c.writer.Header().Set("Content-Type", "application/octet-stream");
                        std::string piece(256 * 1024, 'e');
                        for (int i = 0; i < 4000; ++i) {  // 1 GB unless the client leaves
                            // A failed write is how a streaming handler learns that its client is
                            // gone. Without the break it would go on producing pieces for nobody.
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
                        // Means that the handler has returned, not that the file has been
                        // delivered: SendFile can report success while the client has taken only a
                        // part.
                        streamEnded = true;
                    }});
        router.GET("/throws", {[](http::Context&) { throw std::runtime_error("boom"); }});
        // The upload shape of WebDAV's PUT: the body goes to a file the
        // handler names, and the answer comes once it is complete.
        router.Handle("PUT", "/sink", {[this](http::Context& c) {
                          int fd = ::open(sinkFile.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
                          // Shared by the code that receives the body and by the continuation,
                          // which asks it for the number of bytes written. The descriptor is
                          // closed in the continuation and not here, since the body may still be
                          // arriving when this handler returns.
                          auto sink = std::make_shared<http::FileBodySink>(fd);
                          // The continuation may run after this handler has returned, when c no
                          // longer exists. It captures references to the request and the writer
                          // behind c and builds a new Context from them.
                          http::Request& req = c.request;
                          http::ResponseWriter& w = c.writer;
                          c.request.ReceiveBody(sink, [this, fd, sink, &req, &w](Result<void> received) {
                              ::close(fd);
                              http::Context done(req, w);
                              if (!received) return done.String(500, "text/plain", received.error().text);
                              sinkDone = true;
                              done.String(201, "text/plain", "received " + std::to_string(sink->Written()));
                          });
                      }});
        router.GET("/produced", {[this](http::Context& c) {
                       c.writer.Header().Set("Content-Type", "application/octet-stream");
                       // The producer is called repeatedly, writes one piece per call and returns
                       // true while more is to come. The count left is held inside the closure,
                       // hence mutable, and a failed write is passed on as an error to end the
                       // stream.
                       c.writer.Stream([this, left = kProduced](http::ResponseWriter& w) mutable -> Result<bool> {
                           const std::string piece(64 * 1024, 'p');
                           if (auto r = w.Write(piece); !r) return Fail(r.error());
                           produced += piece.size();
                           // Reaches exactly zero because 10 MiB is a multiple of the 64 KiB
                           // piece: 160 calls, the last of which returns false. The count is
                           // unsigned, so a total that is not a multiple would wrap around and the
                           // stream would not end there.
                           left -= piece.size();
                           return left > 0;
                       });
                   }});
    }

    static constexpr std::size_t kProduced = 10u << 20;
    std::string sinkFile;
    std::atomic<bool> sinkDone{false};
    std::atomic<std::size_t> produced{0};

    http::ServeFunc Serve() {
        return [this](http::Request& req, http::ResponseWriter& w) { router.ServeHTTP(req, w); };
    }
};

std::size_t openFds() {
    // The count includes the descriptor that the directory iterator opens for itself. That one is
    // present in each count, so comparing two results still works.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::size_t peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // VmHWM is the peak resident memory of the process in kB. The conversion skips the blanks
        // before the number and stops at the unit; 0 is returned when the line is missing.
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
    }
    return 0;
}

// ---- the same behaviour over plain TCP and TLS ----

class ServerTest : public ::testing::TestWithParam<bool> {
protected:
    // The order matters: the certificate and the file must exist before startServer() runs,
    // because the server gets the certificate paths and the handlers may be called from then on.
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
        // The self-signed certificate is passed as the trusted authority, so the TLS runs verify
        // the server rather than skipping the check. Each call returns a new client, so a test
        // that counts connections has to keep one.
        return HttpClient(std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(served_.port),
                          tls_ ? cert_.cert : "");
    }

    bool tls_ = false;
    support::TempDir dir_;
    support::CertFiles cert_;
    // Declared before served_ because members are destroyed in reverse order: the server goes
    // first, while the handlers it may still be running find their routes and the directory in
    // place.
    Routes routes_;
    Served served_;
    std::string fileContent_;
};

// Bool() yields false and true, which GetParam() hands to SetUp(), so each TEST_P runs once named
// "Plain" and once named "Tls".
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
    // Five requests over a single connection: the server neither closed it after an answer nor
    // left bytes behind that forced the client to reconnect.
    EXPECT_EQ(c.Connections(), 1);
}

TEST_P(ServerTest, AnswerFraming) {
    HttpClient c = client();
    auto chunked = c.Get("/chunked");
    EXPECT_EQ(chunked.body, "piece0;piece1;piece2;");
    EXPECT_EQ(chunked.Header("Transfer-Encoding"), "chunked");

    auto held = c.Get("/big-stream");
    // Five pieces of 10000 bytes without a declared length. The comparison catches a piece lost or
    // repeated where the server stops holding the answer back and starts to send.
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
    // "/pot" exists for BREW alone, so the path is known but the method is not.
    auto unknown = c.Do(HttpRequest{"MKCOL", "/pot", {}, {}});
    EXPECT_EQ(unknown.status, 404);  // no no-route chain installed
}

TEST_P(ServerTest, StreamedUploadIsReadInPiecesWithBoundedMemory) {
    constexpr std::uint64_t kSize = 50ull << 20;
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak-memory mark
    // Read after the mark has been restarted, so the peaks of earlier tests do not hide growth
    // caused by this one.
    std::size_t before = peakRssKb();

    struct Source {
        // Produces the body on demand. Client and server share this process, so a client holding
        // 50 MB in a string would spoil the memory measurement.
        std::uint64_t left;
        static size_t read(char* buf, size_t size, size_t n, void* user) {
            auto* s = static_cast<Source*>(user);
            // The last piece is cut to what remains. After that the function returns 0, which
            // tells libcurl that the body is complete.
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
    // The upload option alone would send a PUT. This replaces the method word and keeps the
    // streaming from the read callback.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "POST");
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Source::read);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kSize));
    // The unary plus turns the lambda into a plain function pointer. The option function takes
    // variable arguments, so no conversion would happen by itself.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
        static_cast<std::string*>(u)->append(d, s * n);
        return s * n;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    // Has to come before the cleanup, which destroys the handle and the status stored in it.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);

    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, std::to_string(kSize));
    EXPECT_EQ(routes_.uploaded.load(), kSize);
    EXPECT_LE(routes_.largestRead.load(), 64u * 1024);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // both keep freed blocks resident
    // Neither side may hold the body whole: far below 50 MB of growth.
    EXPECT_LT(peakRssKb() - before, 20u * 1024) << "peak grew from " << before << " kB";
#else
    (void)before;
#endif
}

TEST_P(ServerTest, LargeBodyGoesToTheHandlersSinkThenItsContinuationAnswers) {
    routes_.sinkFile = dir_ / "sunk.bin";
    std::string body(3u << 20, '\0');
    // A pattern of 23 letters does not line up with blocks whose size is a power of two, so a
    // block that is repeated, lost or misplaced changes the content.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
    HttpClient c = client();
    auto r = c.Do(HttpRequest{"PUT", "/sink", {{"Expect", "100-continue"}}, body});
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "received " + std::to_string(body.size()));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 3 MB.
    EXPECT_TRUE(dir_.Read("sunk.bin") == body);
    EXPECT_EQ(c.Get("/hello").body, "hello");  // the connection carries on
    EXPECT_EQ(c.Connections(), 1);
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
    auto waitForNoConnections = [&] {
        // Polls for about three seconds at most, then returns whatever count is left, so the
        // caller can report a leak instead of hanging.
        for (int i = 0; i < 300 && served_.server->ConnectionCount() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return served_.server->ConnectionCount();
    };
    // A connection leaves the count before its socket is closed (a sweep
    // must never reach a descriptor number that may already be reused), so
    // the descriptors are counted once they have stopped changing.
    auto settledFds = [] {
        // Two equal counts taken 50 ms apart are regarded as settled. After 60 rounds, about three
        // seconds, the last count is returned even if it still changes.
        std::size_t last = openFds();
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::size_t now = openFds();
            if (now == last) return now;
            last = now;
        }
        return last;
    };
    // Each round uses a temporary client that is destroyed at the end of the statement, so these
    // warm-up connections are gone again before the baseline is taken.
    for (int i = 0; i < 4; ++i) client().Get("/hello");  // every loop has made its poller
    waitForNoConnections();
    const std::size_t fdsBefore = settledFds();
    for (auto [path, handlerSeesFailure] : {Case{"/endless", true}, Case{"/bigfile", false}}) {
        // Both handlers report through the same flags, so they are cleared before the request goes
        // out. Clearing them later could erase what the handler had already set.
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
            // After more than 1 MiB the callback claims to have taken nothing, which makes libcurl
            // give up with CURLE_WRITE_ERROR, the result expected below.
            return *count > (1u << 20) ? 0 : s * n;  // returning short aborts the transfer
        });
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
        EXPECT_EQ(curl_easy_perform(h), CURLE_WRITE_ERROR) << path;
        curl_easy_cleanup(h);

        // Waits up to ten seconds for the handler to return. The flag is set last, so writeFailed
        // can be read afterwards without further waiting.
        for (int i = 0; i < 1000 && !routes_.streamEnded; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(routes_.streamEnded) << path;
        EXPECT_EQ(routes_.writeFailed, handlerSeesFailure) << path;
    }
    // Every broken connection is released, with the files it was sending.
    EXPECT_EQ(waitForNoConnections(), 0u);
    // Equality with the baseline shows that neither the sockets nor the files being sent stayed
    // open.
    EXPECT_EQ(settledFds(), fdsBefore);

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
    // Four requests go out in one piece, so the server has to find where each body ends by its
    // Content-Length and must answer in the order of arrival.
    ASSERT_TRUE(c.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
                       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nping"
                       "POST /ignore HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nunread"
                       "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(c.Read().body, "hello");
    EXPECT_EQ(c.Read().body, "ping");
    EXPECT_EQ(c.Read().body, "ignored");  // its body is skipped, not taken as the next head
    EXPECT_EQ(c.Read().body, "hello");
}

// A connection reuses its request and answer buffers: nothing of one
// request or answer may show in the next.
TEST_F(RawServerTest, NothingOfOneRequestShowsInTheNext) {
    RawClient c(served_.port);
    ASSERT_TRUE(c.Connected());
    const std::string longName(300, 'n');
    // The first request is long in its path, query and tag, and the second is short and lacks the
    // last two. Stale bytes from a reused buffer would show up behind the shorter values.
    ASSERT_TRUE(c.Send("GET /seen/" + longName + "?q=" + std::string(200, 'q') + " HTTP/1.1\r\nHost: x\r\nX-Tag: " +
                       std::string(500, 't') + "\r\n\r\n"
                       "GET /seen/b HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto first = c.Read();
    EXPECT_EQ(first.body, "path=/seen/" + longName + " query=q=" + std::string(200, 'q') + " tag=" +
                              std::string(500, 't') + " rest=/" + longName);
    EXPECT_EQ(first.Header("X-Answer"), std::string(500, 't'));
    auto second = c.Read();
    EXPECT_EQ(second.body, "path=/seen/b query= tag= rest=/b");
    EXPECT_EQ(second.Header("X-Answer"), "");
    EXPECT_EQ(second.Header("Content-Length"), std::to_string(second.body.size()));
}

TEST_F(RawServerTest, UnreadBodyIsDrainedAndTheConnectionKept) {
    RawClient c(served_.port);
    // The handler answers without reading, yet exactly 100000 bytes have to be skipped before the
    // GET. One byte too few or too many would make the next request line unreadable.
    ASSERT_TRUE(c.Send("POST /ignore HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b') +
                       "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(c.Read().body, "ignored");
    EXPECT_EQ(c.Read().body, "hello");
}

TEST_F(RawServerTest, ChunkedRequestBody) {
    RawClient c(served_.port);
    // Two chunks of 3 and 5 bytes followed by the zero chunk. The handler gets the joined
    // "abcdefgh" without the size lines.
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
    // The interim answer has to arrive before any of the body is sent. A server that waited for
    // the four bytes first would leave both sides waiting.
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

TEST_F(RawServerTest, StreamedAnswerIsProducedAsTheClientReads) {
    RawClient c(served_.port, 16 * 1024);
    // A second request is already queued behind the stream. Its answer shows that the stream was
    // properly terminated and that the connection stayed usable.
    ASSERT_TRUE(c.Send("GET /produced HTTP/1.1\r\nHost: x\r\n\r\nGET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A reader that takes nothing gets a window and the socket buffers'
    // worth, not the whole answer.
    EXPECT_LT(routes_.produced.load(), Routes::kProduced / 2);
    // Reading now takes the whole 10 MiB, so the producer has to be resumed each time room
    // appears. The size and the search for a foreign byte rule out lost pieces and chunk headers
    // leaking into the body.
    auto r = c.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(r.body.size(), Routes::kProduced);
    EXPECT_EQ(r.body.find_first_not_of('p'), std::string::npos);
    EXPECT_EQ(c.Read().body, "hello");
}

TEST_F(RawServerTest, BodyInOneBytePieces) {
    const std::string body = "{\"name\":\"piece by piece\"}";
    for (bool chunked : {false, true}) {
        RawClient c(served_.port);
        std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\n";
        head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        std::string rest;
        // In the chunked round each byte becomes a chunk of its own: '{' is sent as "1", a line
        // end, '{' and another line end.
        for (char ch : body) rest += chunked ? std::string("1\r\n") + ch + "\r\n" : std::string(1, ch);
        if (chunked) rest += "0\r\n\r\n";
        // The head goes out byte by byte too, so the parser has to keep its state across a break
        // at any position, including the middle of a line end.
        for (char ch : head + rest) ASSERT_TRUE(c.Send(std::string_view(&ch, 1)));
        EXPECT_EQ(c.Read().body, body) << (chunked ? "chunked" : "with length");
    }
}

TEST_F(RawServerTest, Http10GetsCloseDelimitedOrKeptAliveAnswers) {
    RawClient c(served_.port);
    // HTTP/1.0 has no chunked encoding. With the length unknown, closing the connection is what
    // marks the end of the body.
    ASSERT_TRUE(c.Send("GET /chunked HTTP/1.0\r\n\r\n"));
    auto r = c.Read();
    EXPECT_EQ(r.body, "piece0;piece1;piece2;");
    EXPECT_EQ(r.Header("Transfer-Encoding"), "");
    EXPECT_TRUE(c.SeesClose());

    RawClient k(served_.port);
    // The first request asks to keep the connection and the second does not, so the server must
    // decide for each request anew and close after the second answer.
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
        // The result is not checked, because the server may refuse the request and close while the
        // rest of a long head is still being sent.
        raw.Send(c.request);
        auto r = raw.Read();
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.head << r.body;
        EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << c.label;
        EXPECT_TRUE(raw.SeesClose()) << c.label;

        // A refusal ends its own connection, so a new one is needed to show that the server still
        // answers.
        RawClient next(served_.port);
        next.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(next.Read().body, "hello") << "after " << c.label;
    }
}

TEST_F(RawServerTest, AbsoluteFormTargetIsRouted) {
    RawClient c(served_.port);
    // The target carries scheme and host, as in requests to a proxy. They have to be taken off
    // before routing, leaving "/hello" and the query.
    c.Send("GET http://example.com/hello?x=1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
    EXPECT_EQ(c.Read().body, "hello");
}

TEST_F(RawServerTest, AnExceptionEscapingTheChainIsA500) {
    RawClient c(served_.port);
    // The second request is queued behind the failing one. Its answer shows that the exception
    // cost neither the thread's service nor the connection.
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
    // Gives the upload handler time to enter its blocking read, so that Stop() meets a handler
    // that is really waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto start = std::chrono::steady_clock::now();
    served_.server->Stop();
    // The upload still lacks nearly all of its body, so Stop() returns this soon only if it breaks
    // the pending read instead of waiting for data.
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
                   // Counted before the lock is taken, so the test can see how many handlers have
                   // arrived without touching the mutex.
                   ++waiting;
                   std::unique_lock lock(mu);
                   cv.wait(lock, [&] { return release; });
                   c.String(200, "text/plain", "released");
               }});
    router.GET("/hello", {[](http::Context& c) { c.String(200, "text/plain", "hello"); }});
    http::ServerOptions o;
    o.address = "127.0.0.1:0";
    // One regular thread against six blocking handlers: the server has to add threads, or the
    // second request would wait for the first one's release.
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
    // The deadline turns a server that does not run them all into a failed check below instead of
    // a test that hangs.
    while (waiting < kBlocked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(waiting, kBlocked);  // all of them run at once

    RawClient other(*port);
    other.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(other.Read().body, "hello");
    {
        // The flag changes under the mutex. Otherwise a handler that had just tested it but was
        // not yet asleep could miss the notification and wait forever.
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    for (auto& c : blocked) EXPECT_EQ(c->Read().body, "released");
}

// Slow clients cost memory, not threads: downloads the client does not read
// and uploads it trickles leave the loop's one thread free.
TEST(ServerThreads, SlowClientsHoldNoThread) {
    support::TempDir dir;
    Routes routes;
    routes.bigFile = dir / "big.bin";
    // The twenty uploads all open this one file. That does no harm here, because none of them
    // completes and the content is not looked at.
    routes.sinkFile = dir / "sunk.bin";
    {
        int fd = ::open(routes.bigFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_EQ(::ftruncate(fd, 256ll << 20), 0);
        ::close(fd);
    }
    http::ServerOptions o;
    o.address = "127.0.0.1:0";
    o.threads = 1;
    http::Server server(o, routes.Serve());
    auto port = server.Start();
    ASSERT_TRUE(port.has_value());

    std::vector<std::unique_ptr<RawClient>> slow;
    // Each round adds one download that is not read and one upload that sends 1000 of its 5000000
    // bytes, which makes 40 connections in the end.
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawClient>(*port, 4096));
        slow.back()->Send("GET /bigfile HTTP/1.1\r\nHost: x\r\n\r\n");
        slow.push_back(std::make_unique<RawClient>(*port));
        slow.back()->Send("PUT /sink HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\n" + std::string(1000, 'u'));
    }
    // Waits up to a second for the server to have accepted the connections, so the thread count
    // below is taken with the slow clients present.
    for (int i = 0; i < 100 && server.ConnectionCount() < slow.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    RawClient fresh(*port);
    fresh.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(fresh.Read().body, "hello");
    // Forty slow clients, none holding a thread. On a starved machine the
    // watcher may take a descheduled handler for a blocked one and add a
    // spare thread or two, which leave again; one per client would be 40.
    EXPECT_LE(server.ThreadCount(), 3u);
    EXPECT_TRUE(routes.streamEnded);  // the download handlers returned long ago
    // Still false because the continuation of an upload runs once its body is complete, and these
    // bodies stop after the first 1000 bytes.
    EXPECT_FALSE(routes.sinkDone);
}

TEST(ServerStall, StalledRequestsAreClosedIdleAndProgressingOnesKept) {
    Routes routes;
    http::ServerOptions o;
    o.address = "127.0.0.1:0";
    // Short enough for a quick test, yet three times the 100 ms between the bytes of the slow
    // upload below.
    o.stallTimeout = std::chrono::milliseconds(300);
    http::Server server(o, routes.Serve());
    auto port = server.Start();
    ASSERT_TRUE(port.has_value());

    RawClient idle(*port);
    idle.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(idle.Read().body, "hello");

    // Each entry stops at a different stage of a request, and the server has to notice the silence
    // in all three. The last one stalls while a handler is blocked in Read().
    const std::string stalled[] = {
        "GET /hello HTTP/1.1\r\nHo",                                      // head
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc",  // body read ahead
        "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\nabc",  // body a handler reads
    };
    for (const auto& request : stalled) {
        RawClient c(*port);
        c.Send(request);
        EXPECT_TRUE(c.SeesClose()) << request;
    }

    RawClient slow(*port);
    const std::string body = "0123456789";
    slow.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n");
    // Ten bytes take about a second in all, well beyond the 300 ms limit, so the timeout has to
    // restart with each arrival and not run from the start of the request.
    for (char ch : body) {  // one byte per 100 ms: slow, but never stalled
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        slow.Send(std::string_view(&ch, 1));
    }
    EXPECT_EQ(slow.Read().body, body);

    idle.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");  // idle all along: still open
    EXPECT_EQ(idle.Read().body, "hello");
}

TEST(ServerShutdown, AnswersInFlightFinishAndIdleConnectionsClose) {
    http::Router router;
    router.GET("/slow", {[](http::Context& c) {
                   std::this_thread::sleep_for(std::chrono::milliseconds(300));
                   c.String(200, "text/plain", "done");
               }});
    router.GET("/hello", {[](http::Context& c) { c.String(200, "text/plain", "hello"); }});
    http::ServerOptions o;
    o.address = "127.0.0.1:0";
    http::Server server(o, [&](http::Request& req, http::ResponseWriter& w) { router.ServeHTTP(req, w); });
    auto port = server.Start();
    ASSERT_TRUE(port.has_value());

    RawClient idle(*port);
    idle.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(idle.Read().body, "hello");
    RawClient busy(*port);
    busy.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    // Lets the slow request reach its handler, which sleeps for 300 ms, so that the shutdown
    // begins while its answer is still being prepared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Wait() blocks until the server has ended, so it needs a thread of its own. The join below
    // would hang if the shutdown did not release it.
    std::thread waiter([&] { EXPECT_TRUE(server.Wait().has_value()); });
    // The ten seconds are an upper limit. The slow handler needs 300 ms, so its answer fits in and
    // must not be cut off.
    server.Shutdown(std::chrono::seconds(10));
    waiter.join();
    auto r = busy.Read();
    EXPECT_EQ(r.body, "done");
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(idle.SeesClose());
    // Connecting again has to fail, which shows that the listening socket is closed as well as the
    // existing connections.
    EXPECT_FALSE(RawClient(*port).Connected());
}

TEST(ServerStart, ListenAndTlsErrorsAreReturned) {
    auto noop = [](http::Request&, http::ResponseWriter&) {};
    auto options = [](std::string address, std::string cert = {}, std::string key = {}) {
        http::ServerOptions o;
        o.address = std::move(address);
        // TLS is switched on by naming a certificate, so the cases that pass only an address test
        // plain listening.
        o.tls = !cert.empty();
        o.certFile = std::move(cert);
        o.keyFile = std::move(key);
        return o;
    };
    // Stays alive to the end of the test and so keeps its port occupied for the attempt that
    // follows.
    Served first = startServer(noop);

    http::Server taken(options("127.0.0.1:" + std::to_string(first.port)), noop);
    auto r = taken.Start();
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().text.find("address already in use"), std::string::npos) << r.error().text;

    // Too many colons without brackets: it is unclear where the address ends and the port begins,
    // so Start() has to refuse it. The bracketed "[::1]:0" below is the accepted form.
    http::Server colons(options(":::0"), noop);
    EXPECT_FALSE(colons.Start().has_value());

    support::TempDir dir;
    // Neither file exists in the new directory, so the error has to come back from Start() and
    // name the cause, not appear at the first handshake.
    http::Server noCert(options("127.0.0.1:0", dir / "cert.pem", dir / "key.pem"), noop);
    auto missing = noCert.Start();
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().text.find("no such file or directory"), std::string::npos) << missing.error().text;

    // Here the file exists and can be read but holds no certificate, which takes the failure past
    // opening the file to parsing it.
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
