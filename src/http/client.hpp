#pragma once
// Outgoing HTTP(S) calls over the same Beast/Asio and OpenSSL stack the
// server speaks: one connection per call, run on the calling thread (which
// waits, as for any blocking call) on a loop of the call's own, server
// certificates always verified with the host name checked, time limits on
// connecting and on the whole call, and answer bodies capped so a peer cannot
// fill the memory. Calls that trust the same authorities share the parsed
// authorities and resumable TLS sessions (http/trust), never connections.
// Call freely from any thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace pellix::http {

struct ClientOptions {
    // A PEM bundle of further trusted authorities, added to the system's.
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds totalTimeout{60'000};
    std::size_t maxBody = 8u << 20;
};

struct OutgoingRequest {
    std::string method = "POST";
    std::string url = {};  // http or https only
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
};

struct IncomingResponse {
    long status = 0;
    std::string body;
    // The body was longer than maxBody: it is dropped, never half kept.
    bool tooLarge = false;
};

// Fails with the transport's own text (connection, TLS, time-out); any HTTP
// status is an answer. Redirects are not followed.
Result<IncomingResponse> Send(const OutgoingRequest& req, const ClientOptions& options);

}  // namespace pellix::http
