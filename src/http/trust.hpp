#pragma once
// What outgoing TLS calls with the same trusted authorities share: one store
// of the system's authorities plus those of a PEM file, parsed once instead
// of once per call, and a curl share of TLS sessions and resolved names, so
// a repeated call to a server resumes its session. Calls that trust other
// authorities never share either: a session verified under one set of
// authorities is never resumed under another.
// Safe to share between threads: the store is only read once built (OpenSSL
// guards its lookups), the share takes a lock of its own per kind of data.
// Internal to the outgoing client.

#include <memory>
#include <string>

#include "util/result.hpp"

typedef struct x509_store_st X509_STORE;
typedef void CURLSH;

namespace pellix::http {

struct ShareLocks;

class Trust {
public:
    // The trust of the system's authorities plus caFile's ("" for none),
    // made on first use and again when the file changes. Fails when caFile
    // cannot be read as PEM certificates.
    static Result<std::shared_ptr<const Trust>> For(const std::string& caFile);

    ~Trust();
    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;

    X509_STORE* Store() const { return store_; }
    CURLSH* Share() const { return share_; }

private:
    Trust(X509_STORE* store, CURLSH* share, std::unique_ptr<ShareLocks> locks);

    X509_STORE* store_;
    CURLSH* share_;
    std::unique_ptr<ShareLocks> locks_;
};

}  // namespace pellix::http
