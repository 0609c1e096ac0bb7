#pragma once
// What outgoing TLS calls with the same trusted authorities share: one TLS
// client context whose store holds the system's authorities plus those of a
// PEM file, parsed once instead of once per call, and the sessions of earlier
// calls, so a repeated call to a server resumes its session. Calls that
// trust other authorities never share either: a session verified under one
// set of authorities is never resumed under another.
// Safe to share between threads: the context is only read once built
// (OpenSSL guards its store's lookups), the sessions are guarded by a mutex.
// Internal to the outgoing client.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "util/result.hpp"

typedef struct ssl_session_st SSL_SESSION;

namespace pellix::http {

class Trust {
public:
    // The trust of the system's authorities plus caFile's ("" for none),
    // made on first use and again when the file changes. Fails when caFile
    // cannot be read as PEM certificates.
    static Result<std::shared_ptr<const Trust>> For(const std::string& caFile);

    ~Trust();
    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;

    // Verifies the peer; the host name is the caller's to set on each call.
    boost::asio::ssl::context& Context() const { return context_; }

    // The session kept for peer ("host:port"), taken out so that no two calls
    // resume one ticket; null when none. The caller frees it.
    SSL_SESSION* TakeSession(const std::string& peer) const;
    // Keeps session (whose reference passes here) for the next call to peer.
    void KeepSession(const std::string& peer, SSL_SESSION* session) const;

private:
    explicit Trust(boost::asio::ssl::context context);

    mutable boost::asio::ssl::context context_;
    mutable std::mutex mu_;
    mutable std::map<std::string, SSL_SESSION*> sessions_;  // guarded by mu_
};

}  // namespace pellix::http
