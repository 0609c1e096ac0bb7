#pragma once
// A small HTTP(S) server for tests that stands in for an outside service:
// every request goes to one handler, each connection on a thread of its own.
// With TLS it presents a certificate of its own private CA (CaFile() is the
// trust anchor to hand to a client).
//
//   support::FakeServer fake({.tls = true}, [](const support::FakeRequest& r) {
//       return support::FakeResponse{200, R"({"ok":true})"};
//   });
//   fake.BaseUrl();  // "https://127.0.0.1:PORT"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace pellix::support {

struct FakeRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct FakeResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Misbehaving answers: these bytes as they stand instead of an HTTP
    // answer, then the connection closes; or no answer at all, the
    // connection held open until the client or the server goes.
    std::optional<std::string> raw = std::nullopt;
    bool silent = false;
};

struct FakeServerOptions {
    bool tls = true;
};

class FakeServer {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    FakeServer(FakeServerOptions options, Handler handler);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::uint16_t Port() const;
    std::string BaseUrl() const;
    // The PEM file of the CA that issued the server's certificate.
    std::string CaFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pellix::support
