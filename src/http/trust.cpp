#include "http/trust.hpp"

#include <sys/stat.h>

#include <array>
#include <map>
#include <mutex>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace pellix::http {

struct ShareLocks {
    std::array<std::mutex, CURL_LOCK_DATA_LAST> byKind;
};

namespace {

void lockShare(CURL*, curl_lock_data kind, curl_lock_access, void* locks) {
    static_cast<ShareLocks*>(locks)->byKind[kind].lock();
}
void unlockShare(CURL*, curl_lock_data kind, void* locks) {
    static_cast<ShareLocks*>(locks)->byKind[kind].unlock();
}

// What identifies the file's present content cheaply.
struct FileStamp {
    bool operator==(const FileStamp&) const = default;
    std::int64_t mtimeNs = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
};

FileStamp stampOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

struct Cached {
    FileStamp stamp;
    std::shared_ptr<const Trust> trust;
};

}  // namespace

Trust::Trust(X509_STORE* store, CURLSH* share, std::unique_ptr<ShareLocks> locks)
    : store_(store), share_(share), locks_(std::move(locks)) {}

Trust::~Trust() {
    curl_share_cleanup(share_);
    X509_STORE_free(store_);
}

Result<std::shared_ptr<const Trust>> Trust::For(const std::string& caFile) {
    // Never destroyed: a call may still run on another thread while the
    // process exits, and the stores must not outlive OpenSSL's own cleanup.
    static auto* mu = new std::mutex;
    static auto* made = new std::map<std::string, Cached>;

    const FileStamp stamp = stampOf(caFile);
    std::lock_guard lock(*mu);
    if (auto it = made->find(caFile); it != made->end() && it->second.stamp == stamp) return it->second.trust;

    // Built under the lock: calls that arrive meanwhile wait for this one
    // parse instead of each parsing the bundle themselves.
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return Fail("http client: out of memory");
    // The extra file first, so a missing one fails before the system's
    // bundle is parsed for nothing; then the system's bundle and hashed
    // directory (or SSL_CERT_FILE and SSL_CERT_DIR). An intermediate
    // authority in the store is trusted as an anchor, as curl's own store does.
    if ((!caFile.empty() && X509_STORE_load_file(store, caFile.c_str()) != 1) ||
        X509_STORE_set_default_paths(store) != 1) {
        X509_STORE_free(store);
        return Fail(std::string(curl_easy_strerror(CURLE_SSL_CACERT_BADFILE)) + " (" + caFile + ")");
    }
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);

    auto locks = std::make_unique<ShareLocks>();
    CURLSH* share = curl_share_init();
    if (share == nullptr) {
        X509_STORE_free(store);
        return Fail("http client: out of memory");
    }
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, locks.get());
    // Connections are not shared: curl's shared connection cache is not safe
    // between threads.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);

    std::shared_ptr<const Trust> trust(new Trust(store, share, std::move(locks)));
    (*made)[caFile] = Cached{.stamp = stamp, .trust = trust};
    return trust;
}

}  // namespace pellix::http
