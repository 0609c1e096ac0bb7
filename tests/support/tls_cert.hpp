#pragma once
// A self-signed certificate for localhost and 127.0.0.1, made on the spot
// for tests that speak real TLS.

#include <string>

namespace pellix::support {

struct CertFiles {
    std::string cert;  // PEM certificate; also the trust anchor for clients
    std::string key;   // PEM private key
};

// Writes cert.pem and key.pem into dir.
CertFiles WriteSelfSignedCert(const std::string& dir);

}  // namespace pellix::support
