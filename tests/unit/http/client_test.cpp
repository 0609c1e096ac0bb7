// The outgoing client against a real HTTPS server of a private CA.

#include "http/client.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_cert.hpp"

namespace pellix::http {
namespace {

using namespace std::chrono_literals;

class ClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<support::FakeServer>(
            support::FakeServerOptions{.tls = true}, [](const support::FakeRequest& r) -> support::FakeResponse {
                if (r.target == "/slow") std::this_thread::sleep_for(1500ms);
                if (r.target == "/big") return {200, std::string(2000, 'x')};
                return {201, r.method + " " + r.Header("x-probe") + " " + r.Header("content-type") + " " + r.body};
            });
    }
    static void TearDownTestSuite() { server_.reset(); }

    static OutgoingRequest post(const std::string& path) {
        return {.method = "POST", .url = server_->BaseUrl() + path,
                .headers = {{"X-Probe", "p1"}, {"Content-Type", "application/json"}}, .body = R"({"a":1})"};
    }

    static inline std::unique_ptr<support::FakeServer> server_;
};

TEST_F(ClientTest, SendsMethodHeadersAndBodyAndGivesAnyStatus) {
    Result<IncomingResponse> r = Send(post("/echo"), {.caFile = server_->CaFile()});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, R"(POST p1 application/json {"a":1})");
}

TEST_F(ClientTest, CertificateOfAnUntrustedAuthorityIsRefused) {
    // A session verified with the extra authority is never resumed by calls
    // that do not trust it.
    ASSERT_TRUE(Send(post("/echo"), {.caFile = server_->CaFile()}));
    for (const std::string ca : {"", "/nonexistent/ca.pem"}) {
        SCOPED_TRACE(ca);
        Result<IncomingResponse> r = Send(post("/echo"), {.caFile = ca});
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().text.empty());
    }
}

TEST_F(ClientTest, ChangedAuthorityFileIsReadAgain) {
    support::TempDir dir;
    const support::CaSignedFiles other = support::WriteCaSignedCert(dir.Path().string());
    const std::string caFile = (dir.Path() / "trusted.pem").string();
    auto trust = [&](const std::string& pem) {
        std::filesystem::copy_file(pem, caFile, std::filesystem::copy_options::overwrite_existing);
    };
    trust(server_->CaFile());
    EXPECT_TRUE(Send(post("/echo"), {.caFile = caFile}));
    trust(other.ca);
    EXPECT_FALSE(Send(post("/echo"), {.caFile = caFile}));
    trust(server_->CaFile());
    EXPECT_TRUE(Send(post("/echo"), {.caFile = caFile}));
}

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

TEST_F(ClientTest, TotalTimeLimitEndsASlowCall) {
    Result<IncomingResponse> r = Send(post("/slow"), {.caFile = server_->CaFile(), .totalTimeout = 300ms});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("timed out"), std::string::npos) << r.error().text;
}

TEST_F(ClientTest, OnlyHttpAndHttpsAreSpoken) {
    Result<IncomingResponse> r = Send({.method = "POST", .url = "file:///etc/passwd"}, {});
    EXPECT_FALSE(r);
}

}  // namespace
}  // namespace pellix::http
