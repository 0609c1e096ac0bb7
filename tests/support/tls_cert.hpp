#pragma once
// Certificates for localhost and 127.0.0.1, made on the spot for tests that
// speak real TLS.

#include <string>

namespace pellix::support {

struct CertFiles {
    std::string cert;  // PEM certificate; also the trust anchor for clients
    std::string key;   // PEM private key
};

// Writes cert.pem and key.pem into dir: an ECDSA (P-256) certificate.
CertFiles WriteSelfSignedCert(const std::string& dir);
// Writes rsa-cert.pem and rsa-key.pem into dir: an RSA (2048) certificate.
CertFiles WriteSelfSignedRsaCert(const std::string& dir);

struct CaSignedFiles {
    std::string ca;    // PEM certificate of a private authority: the trust anchor
    std::string cert;  // PEM certificate for altNames, signed by ca
    std::string key;   // PEM private key of cert
};

// Writes ca.pem, cert.pem and key.pem into dir: a server certificate issued
// by an authority of its own, as a private CA would, for the names of
// altNames (a subjectAltName value).
CaSignedFiles WriteCaSignedCert(const std::string& dir,
                                const std::string& altNames = "DNS:localhost,IP:127.0.0.1");

}  // namespace pellix::support
