/*
 * Sends requests through one libcurl easy handle that lives as long as the client, which lets curl
 * reuse its connection. Get() and Post() build an HttpRequest and pass it to Do(), which sets the
 * handle up afresh, performs the transfer and lets the two callbacks fill the response. Options
 * stay on the handle between calls, so whatever one request sets the next must overwrite or reset.
 * The handle is not locked, so a client belongs to one thread at a time.
 */
#include "support/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace pellix::support {

namespace {

// The casts keep bytes above 127 from reaching tolower() as negative values, which is undefined.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Also drops the CR and LF at the end, since curl hands over header lines with their line ending.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Curl may deliver a body in several pieces, hence the append. Returning anything but the full
// byte count makes curl abort the transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<HttpResponse*>(user)->body.append(data, size * n);
    return size * n;
}

// Gets one line per call. "Content-Type: text/html" is cut at the first colon, so a value may
// contain colons itself; the blank line after the headers has none and is skipped.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* resp = static_cast<HttpResponse*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        resp->headers.clear();  // a 100 Continue came first
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        resp->headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return size * n;
}

}  // namespace

// An absent header and one with an empty value both give ""; HasHeader() tells them apart.
std::string HttpResponse::Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return {};
}

bool HttpResponse::HasHeader(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return true;
    }
    return false;
}

HttpClient::HttpClient(std::string baseUrl, std::string caFile)
    : base_(std::move(baseUrl)), ca_(std::move(caFile)) {
    // Global set-up is done once for the process, even when several threads create their first
    // client together.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_ALL); });
    curl_ = curl_easy_init();
}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : base_(std::move(other.base_)), ca_(std::move(other.ca_)), curl_(other.curl_), connections_(other.connections_) {
    // Leaves the handle with one owner, so it is cleaned up once. The moved-from client can no
    // longer make requests.
    other.curl_ = nullptr;
}

HttpClient::~HttpClient() {
    if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

HttpResponse HttpClient::Do(const HttpRequest& req) {
    CURL* h = static_cast<CURL*>(curl_);
    HttpResponse resp;
    std::string url = base_ + req.path;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which does not go well with a program that runs
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    // The response is a local of this call, so the pointers from the previous call are stale and
    // must be set anew each time.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp);
    if (!ca_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_.c_str());

    // Reset what an earlier call may have set on the reused handle.
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    // NOBODY makes curl send HEAD and not wait for a body; merely renaming a GET would leave it
    // waiting for the announced length.
    if (req.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (!req.body.empty() || req.method == "POST") {
        // Curl keeps only the pointer, so req.body must stay alive until the transfer is over. The
        // size is given separately, so a body may contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        // POSTFIELDS has turned the request into a POST; this changes just the verb, so a PUT with
        // a body goes out as PUT.
        if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else if (req.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    curl_slist* list = nullptr;
    for (const auto& [k, v] : req.headers) {
        // A name with a bare colon tells curl to leave out that header of its own.
        std::string line = v.empty() ? k + ":" : k + ": " + v;
        list = curl_slist_append(list, line.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    CURLcode rc = curl_easy_perform(h);
    // The handle would otherwise keep a pointer to the list freed on the next line.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    // Status stays 0 on failure, though headers and part of a body may have arrived.
    if (rc != CURLE_OK) {
        resp.error = curl_easy_strerror(rc);
        return resp;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
    // Counts the connections this transfer had to open: 1 on a first call, 0 when the kept one is
    // reused, so two calls in a row add up to 1.
    long opened = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened);
    connections_ += opened;
    return resp;
}

HttpResponse HttpClient::Get(std::string path, HeaderList headers) {
    return Do(HttpRequest{"GET", std::move(path), std::move(headers), {}});
}

HttpResponse HttpClient::Post(std::string path, std::string body, std::string contentType, HeaderList headers) {
    // Without this, curl would label the body as form data.
    headers.emplace_back("Content-Type", std::move(contentType));
    return Do(HttpRequest{"POST", std::move(path), std::move(headers), std::move(body)});
}

}  // namespace pellix::support
