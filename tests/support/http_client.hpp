#pragma once
// A small HTTP(S) client over libcurl for tests: one connection kept alive
// between calls, redirects never followed, the answer's status, headers
// (in order) and body returned as they came.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix::support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string path = "/";  // sent as it stands: no dot-segment removal
    HeaderList headers;      // a value-less entry removes curl's default ("Accept", "")
    std::string body;
};

struct HttpResponse {
    long status = 0;
    HeaderList headers;
    std::string body;
    std::string error;  // curl's text when the exchange failed

    bool Ok() const { return error.empty(); }
    // First value of a header (case-insensitive name); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

class HttpClient {
public:
    // baseUrl like "http://127.0.0.1:8080"; caFile: trust anchor for https.
    explicit HttpClient(std::string baseUrl, std::string caFile = {});
    ~HttpClient();
    HttpClient(HttpClient&& other) noexcept;
    HttpClient& operator=(HttpClient&&) = delete;
    HttpClient(const HttpClient&) = delete;

    HttpResponse Do(const HttpRequest& req);
    HttpResponse Get(std::string path, HeaderList headers = {});
    HttpResponse Post(std::string path, std::string body, std::string contentType = "application/json",
                      HeaderList headers = {});

    // Connections opened so far: 1 after any number of keep-alive calls.
    long Connections() const { return connections_; }
    const std::string& BaseUrl() const { return base_; }

private:
    std::string base_;
    std::string ca_;
    void* curl_;
    long connections_ = 0;
};

}  // namespace pellix::support
