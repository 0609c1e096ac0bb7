// The process as a whole: start-up, config.ini, the start page, TLS, the
// fatal listen errors and the router's wire behaviour.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace pellix {
namespace {

using support::HttpRequest;
using support::Pellix;
using support::PellixOptions;

void expectStartPage(const support::HttpResponse& r, const std::string& label) {
    ASSERT_TRUE(r.Ok()) << label << ": " << r.error;
    EXPECT_EQ(r.status, 200) << label;
    EXPECT_EQ(r.Header("Content-Type"), "text/html;charset=utf-8") << label;
    EXPECT_NE(r.body.find("<title>Pellix</title>"), std::string::npos) << label;
    EXPECT_NE(r.body.find("id=\"app\""), std::string::npos) << label;
}

// The generated file, with the two secrets left as a pattern.
const std::regex kGeneratedConfig(
    "\\[server\\]\r\n"
    "host         = 0\\.0\\.0\\.0\r\n"
    "port         = 8888\r\n"
    "https        = false\r\n"
    "ssl_cert_pem = cert\\.pem\r\n"
    "ssl_key_pem  = key\\.pem\r\n"
    "\r\n"
    "\\[database\\]\r\n"
    "user     = \r\n"
    "password = \r\n"
    "dbname   = runtime/data/veda\\.db\r\n"
    "host     = \r\n"
    "port     = 0\r\n"
    "\r\n"
    "\\[log\\]\r\n"
    "enable      = true\r\n"
    "filename    = runtime/logs/run\\.log\r\n"
    "max_size    = 10\r\n"
    "max_backups = 5\r\n"
    "max_age     = 30\r\n"
    "compress    = false\r\n"
    "Level       = 0\r\n"
    "stdout      = false\r\n"
    "\r\n"
    "\\[secure\\]\r\n"
    "jwt_secret = ([a-zA-Z0-9]{16})\r\n"
    "sign_key   = ([a-zA-Z0-9]{16})\r\n");

TEST(Spine, FirstStartWritesConfigAndSecondStartKeepsIt) {
    // The first start listens on the default 0.0.0.0:8888; when another
    // process holds that port it ends with status 1 instead, after writing
    // the file all the same.
    Pellix server(PellixOptions{.writeConfig = false});
    std::string ini = server.ReadFile("config.ini");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ini, m, kGeneratedConfig)) << ini;
    EXPECT_NE(m[1].str(), m[2].str());
    if (!server.Running()) {
        EXPECT_EQ(server.WaitExit(), 1);
    }
    server.Stop();

    // Second start, moved off 8888: the file is read, never rewritten.
    std::uint16_t port = support::FreePort();
    std::string moved = std::regex_replace(ini, std::regex("port         = 8888"), "port         = " + std::to_string(port));
    moved = std::regex_replace(moved, std::regex("0\\.0\\.0\\.0"), "127.0.0.1");
    server.WriteFile("config.ini", moved);
    server.Restart(port);
    ASSERT_TRUE(server.Ready()) << server.Stdout() << server.Stderr();
    expectStartPage(server.Client().Get("/"), "second start");
    EXPECT_EQ(server.ReadFile("config.ini"), moved);
}

TEST(Spine, CreatesItsRuntimeFilesBesideTheExecutable) {
    Pellix server;
    ASSERT_TRUE(server.Ready()) << server.Stdout() << server.Stderr();
    auto client = server.Client();
    ASSERT_EQ(client.Get("/some/where?q=1").status, 200);

    EXPECT_TRUE(server.FileExists("runtime/data/veda.db"));
    // The request's log line is written once its answer has left, which may
    // be just after the client has read it.
    std::string log;
    for (int i = 0; i < 100; ++i) {
        log = server.ReadFile("runtime/logs/run.log");
        if (log.find("\"/some/where\"") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(log.find("[INFO]\tstart http server listening 127.0.0.1:" + std::to_string(server.Port())),
              std::string::npos)
        << log;
    // The request log line of the request above, written once it was done.
    EXPECT_NE(log.find(" | 200 | "), std::string::npos) << log;
    EXPECT_NE(log.find("\"/some/where\""), std::string::npos) << log;
    // By default only the console handle reaches standard output.
    EXPECT_NE(server.Stdout().find("start http server listening"), std::string::npos);
    EXPECT_EQ(server.Stdout().find(" | 200 | "), std::string::npos);
}

TEST(Spine, UnknownPathsGetTheStartPage) {
    Pellix server;
    ASSERT_TRUE(server.Ready()) << server.Stdout() << server.Stderr();
    auto client = server.Client();
    expectStartPage(client.Get("/"), "GET /");
    expectStartPage(client.Get("/no/such/page"), "GET /no/such/page");
    expectStartPage(client.Post("/no/such/api", "{}"), "POST /no/such/api");
    expectStartPage(client.Do(HttpRequest{"DELETE", "/admin/login", {}, {}}), "DELETE /admin/login");
    EXPECT_EQ(client.Connections(), 1);
}

TEST(Spine, ServesHttpsWithItsCertificate) {
    Pellix server(PellixOptions{.https = true});
    ASSERT_TRUE(server.Ready()) << server.Stdout() << server.Stderr();
    auto client = server.Client();  // verifies the generated certificate
    expectStartPage(client.Get("/over/tls"), "https");
    EXPECT_NE(server.Stdout().find("start https server listening 127.0.0.1:"), std::string::npos);
}

TEST(Spine, ListenFailuresAreLoggedAndEndWithAFailureStatus) {
    // https on, but no certificate files.
    Pellix noCert(PellixOptions{.set = {{"server", "https", "true"}}});
    EXPECT_FALSE(noCert.Ready());
    EXPECT_EQ(noCert.WaitExit(), 1);
    EXPECT_NE(noCert.Stdout().find("[ERROR]\t"), std::string::npos) << noCert.Stdout();
    EXPECT_NE(noCert.Stdout().find("cert.pem: no such file or directory"), std::string::npos) << noCert.Stdout();

    // The port is held by someone else.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    Pellix taken(PellixOptions{.set = {{"server", "port", std::to_string(ntohs(a.sin_port))}}});
    EXPECT_EQ(taken.WaitExit(), 1);
    ::close(holder);
    EXPECT_NE(taken.Stdout().find("address already in use"), std::string::npos) << taken.Stdout();
}

TEST(Spine, CrossOriginPreflightOverTheWire) {
    Pellix server;
    ASSERT_TRUE(server.Ready()) << server.Stdout() << server.Stderr();
    auto client = server.Client();
    std::string self = "http://127.0.0.1:" + std::to_string(server.Port());

    auto preflight = client.Do(HttpRequest{"OPTIONS", "/file/list", {{"Origin", "https://elsewhere.example"}}, {}});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Methods"), "*");
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(preflight.body, "");

    auto same = client.Do(HttpRequest{"OPTIONS", "/file/list", {{"Origin", self}}, {}});
    expectStartPage(same, "same-origin OPTIONS");
    EXPECT_FALSE(same.HasHeader("Access-Control-Allow-Origin"));

    auto cross = client.Get("/x", {{"Origin", "https://elsewhere.example"}});
    expectStartPage(cross, "cross-origin GET");
    EXPECT_EQ(cross.Header("Access-Control-Allow-Origin"), "*");
}

TEST(Spine, TrailingSlashRedirectsOverTheWire) {
    Pellix server;
    ASSERT_TRUE(server.Ready()) << server.Stdout() << server.Stderr();
    auto client = server.Client();
    // Until the API routes are registered, every path is the start page.
    auto probe = client.Post("/file/list", "{}");
    if (probe.Header("Content-Type").starts_with("text/html")) GTEST_SKIP() << "no /file/list route yet";

    auto post = client.Post("/file/list/?x=1", "{}");
    EXPECT_EQ(post.status, 307);
    EXPECT_EQ(post.Header("Location"), "/file/list?x=1");
    auto get = client.Get("/admin/menu/");
    EXPECT_EQ(get.status, 301);
    EXPECT_EQ(get.Header("Location"), "/admin/menu");
}

}  // namespace
}  // namespace pellix
