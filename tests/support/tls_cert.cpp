/*
 * Generates fresh keys and X.509 certificates with OpenSSL and writes them as PEM files. The
 * public functions create their keys, build certificates through makeCert and then write them out,
 * while owning pointers release the OpenSSL objects even when a failed check throws. For a signed
 * pair the authority must be built first, because the leaf takes its issuer name and signature
 * from it. The authority's private key is never written, so it is gone once the call returns.
 */
#include "support/tls_cert.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace pellix::support {

namespace {

// The free function is part of the type, so the deleter holds no state and one template serves
// keys, certificates and files.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using File = std::unique_ptr<FILE, Deleter<::fclose>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

// A certificate for key, signed by issuer's key under issuer's name; with no
// issuer, by itself.
enum class Role { SelfSigned, Authority, Leaf };

// issuer and issuerKey go together: both null makes the certificate sign itself with key. altNames
// is ignored for an Authority.
Cert makeCert(EVP_PKEY* key, long serial, const char* cn, Role role, X509* issuer, EVP_PKEY* issuerKey,
              const char* altNames = "DNS:localhost,IP:127.0.0.1") {
    Cert x(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
    // Starting an hour in the past tolerates small clock differences; the end is 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 30L * 24 * 3600);
    X509_set_pubkey(x.get(), key);
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // A self-signed certificate copies its own subject here, so the CN must already be in name.
    // name belongs to x and is not freed.
    X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : x.get();
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, signer, x.get(), nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        check(ext != nullptr, "extension");
        X509_add_ext(x.get(), ext, -1);
        // X509_add_ext stores a copy, so ext is still ours to free.
        X509_EXTENSION_free(ext);
    };
    // The self-signed certificate is marked as a CA too, since clients use it as their trust
    // anchor. The names a client checks go on the certificates a server presents, not on the
    // authority.
    add(NID_basic_constraints, role == Role::Leaf ? "critical,CA:FALSE" : "critical,CA:TRUE");
    if (role == Role::Authority) add(NID_key_usage, "critical,keyCertSign,cRLSign");
    if (role != Role::Authority) add(NID_subject_alt_name, altNames);
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign returns the signature's size, or 0 on failure.
    check(X509_sign(x.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return x;
}

void writeCert(const std::string& path, X509* x) {
    File f(std::fopen(path.c_str(), "wb"));
    // A file that could not be opened fails the check before PEM_write_X509 is reached.
    check(f && PEM_write_X509(f.get(), x) == 1, "write cert");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
    File f(std::fopen(path.c_str(), "wb"));
    // No cipher and no passphrase: the key is stored unencrypted, so a server can load it
    // unattended.
    check(f && PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
}

}  // namespace

CertFiles WriteSelfSignedCert(const std::string& dir) {
    PKey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    Cert x = makeCert(key.get(), 1, "localhost", Role::SelfSigned, nullptr, nullptr);
    CertFiles files{dir + "/cert.pem", dir + "/key.pem"};
    writeCert(files.cert, x.get());
    writeKey(files.key, key.get());
    return files;
}

CertFiles WriteSelfSignedRsaCert(const std::string& dir) {
    PKey key(EVP_RSA_gen(2048));
    check(key != nullptr, "key");
    Cert x = makeCert(key.get(), 1, "localhost", Role::SelfSigned, nullptr, nullptr);
    // Names of their own let the RSA pair sit in one directory beside the P-256 pair.
    CertFiles files{dir + "/rsa-cert.pem", dir + "/rsa-key.pem"};
    writeCert(files.cert, x.get());
    writeKey(files.key, key.get());
    return files;
}

CaSignedFiles WriteCaSignedCert(const std::string& dir, const std::string& altNames) {
    PKey caKey(EVP_EC_gen("P-256"));
    PKey key(EVP_EC_gen("P-256"));
    check(caKey != nullptr && key != nullptr, "key");
    Cert ca = makeCert(caKey.get(), 1, "Pellix Test CA", Role::Authority, nullptr, nullptr);
    Cert leaf = makeCert(key.get(), 2, "localhost", Role::Leaf, ca.get(), caKey.get(), altNames.c_str());
    // cert.pem and key.pem are also the names WriteSelfSignedCert uses, so calling both on one
    // directory overwrites the earlier pair.
    CaSignedFiles files{dir + "/ca.pem", dir + "/cert.pem", dir + "/key.pem"};
    writeCert(files.ca, ca.get());
    writeCert(files.cert, leaf.get());
    writeKey(files.key, key.get());
    return files;
}

}  // namespace pellix::support
