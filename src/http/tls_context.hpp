#pragma once
// The TLS server context every connection shares: its certificates (one, or
// an RSA and an ECDSA one, each client getting the kind it accepts), the
// protocol versions, the session cache for clients that resume by session id
// and the rotating keys of session tickets. Loaded once before the port opens;
// a certificate that does not load stops the start.
//
// Safe to share between threads once loaded: OpenSSL guards the context and
// its session cache, TicketKeys its keys.

#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "http/server.hpp"
#include "http/ticket_keys.hpp"
#include "util/result.hpp"

namespace pellix::http {

class TlsContext {
public:
    // The error names the file at fault.
    static Result<std::unique_ptr<TlsContext>> Load(const ServerOptions& options);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* Native() const { return ctx_; }

private:
    TlsContext(SSL_CTX* ctx, std::chrono::milliseconds rotation);
    static int sealOrOpenTicket(SSL* ssl, unsigned char* keyName, unsigned char* iv, EVP_CIPHER_CTX* cipher,
                                EVP_MAC_CTX* mac, int seal);

    SSL_CTX* ctx_;
    TicketKeys tickets_;
};

}  // namespace pellix::http
