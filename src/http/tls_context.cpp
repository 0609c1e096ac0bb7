#include "http/tls_context.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "http/wire.hpp"

namespace pellix::http {

namespace {

// Sessions kept for clients that resume by session id (TLS 1.2 without
// tickets): about 300 bytes each.
constexpr long kSessionCacheSize = 20 * 1024;
constexpr unsigned char kSessionContext[] = "pellix";

std::string openSslError() {
    unsigned long e = ERR_peek_last_error();
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return e != 0 ? std::string(text) : std::string("unknown error");
}

Result<void> readable(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail("open " + file + ": " + wire::Lower(std::strerror(errno)));
    ::close(fd);
    return {};
}

// Loads a certificate chain and its key into the context's slot for the
// key's kind; gives that kind (EVP_PKEY_RSA, EVP_PKEY_EC, ...).
Result<int> loadPair(SSL_CTX* ctx, const std::string& certFile, const std::string& keyFile) {
    for (const std::string* f : {&certFile, &keyFile}) {
        if (auto r = readable(*f); !r) return Fail(r.error());
    }
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        return Fail("tls: failed to load certificate " + certFile + ": " + openSslError());
    }
    const int certKind = EVP_PKEY_get_base_id(X509_get0_pubkey(SSL_CTX_get0_certificate(ctx)));
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        return Fail("tls: failed to load private key " + keyFile + ": " + openSslError());
    }
    // A key goes to the slot of its own kind: one of another kind than the
    // certificate would sit beside some other certificate. Then the slot
    // just filled is checked: the certificate's key against this key.
    const int keyKind = EVP_PKEY_get_base_id(SSL_CTX_get0_privatekey(ctx));
    if (keyKind != certKind || SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        return Fail("tls: private key does not match public key (" + certFile + ", " + keyFile + ")");
    }
    return certKind;
}

}  // namespace

TlsContext::TlsContext(SSL_CTX* ctx, std::chrono::milliseconds rotation) : ctx_(ctx), tickets_(rotation) {}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

Result<std::unique_ptr<TlsContext>> TlsContext::Load(const ServerOptions& o) {
    SSL_CTX* raw = SSL_CTX_new(TLS_server_method());
    if (raw == nullptr) return Fail("tls: " + openSslError());
    std::unique_ptr<TlsContext> tls(new TlsContext(raw, o.ticketRotation));
    SSL_CTX* ctx = tls->ctx_;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // No renegotiation: a TLS 1.2 client could otherwise make a read wait
    // for a write and the other way round, and pay the server a handshake
    // whenever it likes.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_SINGLE_DH_USE);
    // A write that the socket takes only in part is repeated from where the
    // caller's buffer then lies; idle connections give their buffers back.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    // Each read takes all the socket holds, not a record's header and then
    // its body.
    SSL_CTX_set_read_ahead(ctx, 1);

    auto first = loadPair(ctx, o.certFile, o.keyFile);
    if (!first) return Fail(first.error());
    if (!o.ecdsaCertFile.empty() || !o.ecdsaKeyFile.empty()) {
        if (*first == EVP_PKEY_EC) {
            return Fail("tls: " + o.certFile + " is an ECDSA certificate already; the second one must be beside " +
                        "an RSA certificate");
        }
        auto second = loadPair(ctx, o.ecdsaCertFile, o.ecdsaKeyFile);
        if (!second) return Fail(second.error());
        if (*second != EVP_PKEY_EC) return Fail("tls: " + o.ecdsaCertFile + " is not an ECDSA certificate");
    }

    // Resumption: tickets sealed with rotating keys for clients that take
    // them (nearly all), the session cache for those that resume by id.
    const long lifetime = std::max<long>(1, static_cast<long>(o.ticketRotation.count() / 1000));
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    SSL_CTX_sess_set_cache_size(ctx, kSessionCacheSize);
    SSL_CTX_set_timeout(ctx, lifetime);
    SSL_CTX_set_app_data(ctx, tls.get());
    SSL_CTX_set_tlsext_ticket_key_evp_cb(ctx, &TlsContext::sealOrOpenTicket);
    return tls;
}

// OpenSSL's ticket callback: seal gives the key for a new ticket, otherwise
// the key a ticket names is looked up. Returns 1 (go on), 2 (opened with a
// retired key: issue a new ticket), 0 (no such key: a full handshake
// follows) or -1 (failure).
int TlsContext::sealOrOpenTicket(SSL* ssl, unsigned char* keyName, unsigned char* iv, EVP_CIPHER_CTX* cipher,
                                 EVP_MAC_CTX* mac, int seal) {
    auto* self = static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    TicketKeys::Key key;
    int result = 1;
    try {
        if (seal) {
            key = self->tickets_.Current();
        } else {
            auto found = self->tickets_.Find(keyName);
            if (!found) return 0;
            key = found->key;
            // A TLS 1.3 client uses a ticket once, so a resumed session
            // gets the ticket of its next resumption; in TLS 1.2 a ticket
            // is kept and renewed only when its key retired.
            result = found->renew || SSL_version(ssl) >= TLS1_3_VERSION ? 2 : 1;
        }
    } catch (...) {
        return -1;
    }
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, key.hmac.data(), key.hmac.size()),
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    bool ok;
    if (seal) {
        std::memcpy(keyName, key.name.data(), key.name.size());
        const int ivLength = EVP_CIPHER_get_iv_length(EVP_aes_256_cbc());
        ok = RAND_bytes(iv, ivLength) == 1 &&
             EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key.aes.data(), iv) == 1;
    } else {
        ok = EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key.aes.data(), iv) == 1;
    }
    ok = ok && EVP_MAC_CTX_set_params(mac, params) == 1;
    // The contexts keep copies; this one leaves no key on the stack.
    OPENSSL_cleanse(&key, sizeof key);
    return ok ? result : -1;
}

}  // namespace pellix::http
