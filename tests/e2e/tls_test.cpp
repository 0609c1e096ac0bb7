// HTTPS of the real server: sessions resumed with tickets and by session id,
// a ticket whose key rotated away, an RSA and an ECDSA certificate side by
// side, handshakes that stall, and certificates that keep the server from
// starting.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.hpp"
#include "support/process_stats.hpp"
#include "support/raw_client.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_cert.hpp"

namespace pellix::e2e {
namespace {

using support::Pellix;
using support::PellixOptions;

struct SessionFree {
    void operator()(SSL_SESSION* s) const { SSL_SESSION_free(s); }
};
using Session = std::unique_ptr<SSL_SESSION, SessionFree>;

struct ClientOptions {
    int version = TLS1_3_VERSION;  // the only version offered
    bool tickets = true;           // false: resumption by session id alone
    const char* sigalgs = nullptr;  // signatures accepted, e.g. "ECDSA+SHA256"
};

struct Fetched {
    bool ok = false;       // handshake done and an answer of status 200 read to its end
    bool resumed = false;  // the handshake resumed the session offered
    int serverKey = 0;     // EVP_PKEY_RSA, EVP_PKEY_EC: the kind of certificate served
    Session session;       // the session to offer next time
};

// One connection: handshake (offering session, if any), GET / with
// Connection: close, the answer read until the server's close_notify.
Fetched fetch(std::uint16_t port, const ClientOptions& o, SSL_SESSION* offer = nullptr) {
    Fetched f;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    SSL_CTX_set_min_proto_version(ctx.get(), o.version);
    SSL_CTX_set_max_proto_version(ctx.get(), o.version);
    if (!o.tickets) SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
    if (o.sigalgs != nullptr) SSL_CTX_set1_sigalgs_list(ctx.get(), o.sigalgs);
    support::RawClient tcp(port);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    SSL_set_fd(ssl.get(), tcp.Fd());
    if (offer != nullptr) SSL_set_session(ssl.get(), offer);
    if (!tcp.Connected() || SSL_connect(ssl.get()) != 1) {
        ERR_clear_error();
        return f;
    }
    if (X509* cert = SSL_get1_peer_certificate(ssl.get())) {
        f.serverKey = EVP_PKEY_get_base_id(X509_get0_pubkey(cert));
        X509_free(cert);
    }
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) > 0) {
        char buf[16384];
        int n;
        while ((n = SSL_read(ssl.get(), buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
        // A clean end: the server said close_notify.
        f.ok = SSL_get_error(ssl.get(), n) == SSL_ERROR_ZERO_RETURN && answer.starts_with("HTTP/1.1 200 ");
    }
    f.resumed = SSL_session_reused(ssl.get()) == 1;
    f.session.reset(SSL_get1_session(ssl.get()));
    SSL_shutdown(ssl.get());
    ERR_clear_error();
    return f;
}

TEST(TlsSessions, ASecondConnectionResumesTheFirstOnesSession) {
    Pellix server({.https = true});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const struct {
        const char* name;
        ClientOptions client;
    } cases[] = {
        {"TLS 1.3 ticket", {.version = TLS1_3_VERSION}},
        {"TLS 1.2 ticket", {.version = TLS1_2_VERSION}},
        {"TLS 1.2 session id", {.version = TLS1_2_VERSION, .tickets = false}},
    };
    for (const auto& c : cases) {
        Fetched first = fetch(server.Port(), c.client);
        ASSERT_TRUE(first.ok) << c.name;
        EXPECT_FALSE(first.resumed) << c.name;
        Fetched second = fetch(server.Port(), c.client, first.session.get());
        EXPECT_TRUE(second.ok) << c.name;
        EXPECT_TRUE(second.resumed) << c.name;
        // A TLS 1.3 client spends its ticket: the resumed connection
        // brings the one for the next time.
        ASSERT_TRUE(second.session) << c.name;
        EXPECT_TRUE(SSL_SESSION_is_resumable(second.session.get())) << c.name;
        EXPECT_TRUE(fetch(server.Port(), c.client, second.session.get()).resumed) << c.name;
    }
}

TEST(TlsSessions, ATicketFromBeforeAKeyRotationGivesAFullHandshake) {
    Pellix server({.https = true, .set = {{"server", "ssl_ticket_rotation", "1"}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    Fetched first = fetch(server.Port(), {});
    ASSERT_TRUE(first.ok);
    // The key that sealed it seals for a second and opens for one more.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    Fetched stale = fetch(server.Port(), {}, first.session.get());
    EXPECT_TRUE(stale.ok) << "served after a full handshake";
    EXPECT_FALSE(stale.resumed);
    Fetched fresh = fetch(server.Port(), {}, stale.session.get());
    EXPECT_TRUE(fresh.ok);
    EXPECT_TRUE(fresh.resumed) << "the ticket of the new key opens";
}

TEST(TlsCertificates, EachClientGetsTheKindItAccepts) {
    support::TempDir dir;
    const support::CertFiles rsa = support::WriteSelfSignedRsaCert(dir.Path().string());
    const support::CertFiles ecdsa = support::WriteSelfSignedCert(dir.Path().string());
    Pellix server({.https = true,
                   .set = {{"server", "ssl_cert_pem", rsa.cert},
                           {"server", "ssl_key_pem", rsa.key},
                           {"server", "ssl_ecdsa_cert_pem", ecdsa.cert},
                           {"server", "ssl_ecdsa_key_pem", ecdsa.key}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const struct {
        int version;
        const char* sigalgs;
        int expected;
    } cases[] = {
        {TLS1_3_VERSION, "ECDSA+SHA256", EVP_PKEY_EC},
        {TLS1_3_VERSION, "RSA-PSS+SHA256:RSA+SHA256", EVP_PKEY_RSA},
        {TLS1_2_VERSION, "ECDSA+SHA256", EVP_PKEY_EC},
        {TLS1_2_VERSION, "RSA+SHA256", EVP_PKEY_RSA},
        {TLS1_3_VERSION, nullptr, EVP_PKEY_EC},  // a client that takes both
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.version == TLS1_3_VERSION ? "TLS 1.3 " : "TLS 1.2 ") +
                                 (c.sigalgs ? c.sigalgs : "any");
        Fetched f = fetch(server.Port(), {.version = c.version, .sigalgs = c.sigalgs});
        EXPECT_TRUE(f.ok) << name;
        EXPECT_EQ(f.serverKey, c.expected) << name;
    }
}

TEST(TlsCertificates, AMissingOrWrongCertificateStopsTheStart) {
    support::TempDir dir;
    const std::string d = dir.Path().string();
    const support::CertFiles rsa = support::WriteSelfSignedRsaCert(d);
    const support::CertFiles ecdsa = support::WriteSelfSignedCert(d);
    dir.Write("junk.pem", "not a certificate");
    const struct {
        const char* name;
        std::string cert, key, ecdsaCert, ecdsaKey;
        std::string error;
    } cases[] = {
        {"missing", d + "/none.pem", rsa.key, "", "", "none.pem: no such file or directory"},
        {"junk", d + "/junk.pem", rsa.key, "", "", "failed to load certificate " + d + "/junk.pem"},
        {"ECDSA missing", rsa.cert, rsa.key, d + "/none.pem", ecdsa.key, "none.pem: no such file or directory"},
        {"ECDSA key of another", rsa.cert, rsa.key, ecdsa.cert, rsa.key, "private key does not match"},
        {"RSA as ECDSA", rsa.cert, rsa.key, rsa.cert, rsa.key, rsa.cert + " is not an ECDSA certificate"},
        {"two ECDSA", ecdsa.cert, ecdsa.key, ecdsa.cert, ecdsa.key, "is an ECDSA certificate already"},
    };
    for (const auto& c : cases) {
        std::vector<support::ConfigKey> set = {{"server", "ssl_cert_pem", c.cert}, {"server", "ssl_key_pem", c.key}};
        if (!c.ecdsaCert.empty()) {
            set.push_back({"server", "ssl_ecdsa_cert_pem", c.ecdsaCert});
            set.push_back({"server", "ssl_ecdsa_key_pem", c.ecdsaKey});
        }
        Pellix server({.https = true, .set = set});
        EXPECT_FALSE(server.Ready()) << c.name;
        EXPECT_EQ(server.WaitExit(), 1) << c.name;
        const std::string said = server.Stdout() + server.Stderr();
        EXPECT_NE(said.find(c.error), std::string::npos) << c.name << ": " << said;
    }
}

// Connections that stop inside the handshake (after part of a ClientHello)
// or before it are held by the loops without a thread each, cost the others
// nothing, and are closed once the first-byte limit passes.
TEST(TlsHandshake, StalledHandshakesHoldNoThreadAndCloseAtTheFirstByteLimit) {
    Pellix server({.https = true, .set = {{"server", "first_byte_timeout", "1"}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const long threadsBefore = support::ProcStatus(server.Pid(), "Threads");
    // A record header announcing 512 bytes of handshake, and 40 of them.
    std::string partialHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    partialHello.append(29, 'x');
    std::vector<std::unique_ptr<support::RawClient>> stalled;
    for (int i = 0; i < 40; ++i) {
        auto c = std::make_unique<support::RawClient>(server.Port());
        ASSERT_TRUE(c->Connected());
        if (i % 2 == 0) {
            ASSERT_TRUE(c->Send(partialHello));
        }
        stalled.push_back(std::move(c));
    }
    const auto start = std::chrono::steady_clock::now();
    Fetched meanwhile = fetch(server.Port(), {});
    EXPECT_TRUE(meanwhile.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900))
        << "served before the stalled ones were closed";
    EXPECT_LE(support::ProcStatus(server.Pid(), "Threads"), threadsBefore + 2);

    for (auto& c : stalled) {
        char byte;
        // Closed by the server: end of stream (or a reset), well before the
        // client's own 10-second receive limit.
        const ssize_t n = ::recv(c->Fd(), &byte, 1, 0);
        EXPECT_LE(n, 0);
        EXPECT_NE(errno, EAGAIN);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(800));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(fetch(server.Port(), {}).ok) << "and serving goes on";
}

}  // namespace
}  // namespace pellix::e2e
