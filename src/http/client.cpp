#include "http/client.hpp"

#include "http/trust.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace pellix::http {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string body = {};
    std::size_t limit = 0;
    bool tooLarge = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t len = size * n;
    if (sink->body.size() + len > sink->limit) {
        sink->tooLarge = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body.append(data, len);
    return len;
}

// Verifies with the shared store instead of one parsed for this connection.
CURLcode useTrust(CURL*, void* sslCtx, void* trust) {
    X509_STORE* store = static_cast<const Trust*>(trust)->Store();
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
    return CURLE_OK;
}

}  // namespace

Result<IncomingResponse> Send(const OutgoingRequest& req, const ClientOptions& options) {
    globalInit();
    // Declared before the handle, which must be gone before the share is.
    Result<std::shared_ptr<const Trust>> trust = Trust::For(options.caFile);
    if (!trust) return Fail(trust.error());
    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    if (!h) return Fail("http client: out of memory");
    CURL* c = h.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : req.headers) {
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) return Fail("http client: out of memory");
        (void)headers.release();
        headers.reset(next);
    }
    // curl would otherwise wait a second for "100 Continue" on larger bodies.
    curl_slist* next = curl_slist_append(headers.get(), "Expect:");
    if (next) {
        (void)headers.release();
        headers.reset(next);
    }

    Sink sink{.limit = options.maxBody};
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (req.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else if (req.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        if (!req.body.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        }
    }
    // curl parses its own bundle for every handle unless told not to; the
    // shared store holds the same authorities, already parsed.
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &useTrust);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, trust->get());
    curl_easy_setopt(c, CURLOPT_SHARE, (*trust)->Share());

    const CURLcode rc = curl_easy_perform(c);
    IncomingResponse resp;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
    if (sink.tooLarge) {
        resp.tooLarge = true;
        return resp;
    }
    if (rc != CURLE_OK) {
        return Fail(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    }
    resp.body = std::move(sink.body);
    return resp;
}

}  // namespace pellix::http
