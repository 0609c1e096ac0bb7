#include "http/trust.hpp"

#include <sys/stat.h>

#include <cstdint>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace pellix::http {

namespace {

// Peers whose sessions are kept; the remote engines talk to a handful.
constexpr std::size_t kMaxSessions = 64;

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

Trust::Trust(boost::asio::ssl::context context) : context_(std::move(context)) {}

Trust::~Trust() {
    for (auto& [peer, session] : sessions_) SSL_SESSION_free(session);
}

SSL_SESSION* Trust::TakeSession(const std::string& peer) const {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(peer);
    if (it == sessions_.end()) return nullptr;
    SSL_SESSION* session = it->second;
    sessions_.erase(it);
    return session;
}

void Trust::KeepSession(const std::string& peer, SSL_SESSION* session) const {
    std::lock_guard lock(mu_);
    auto [it, added] = sessions_.try_emplace(peer, session);
    if (!added) {
        SSL_SESSION_free(it->second);
        it->second = session;
    } else if (sessions_.size() > kMaxSessions) {
        auto drop = sessions_.begin() == it ? std::next(it) : sessions_.begin();
        SSL_SESSION_free(drop->second);
        sessions_.erase(drop);
    }
}

Result<std::shared_ptr<const Trust>> Trust::For(const std::string& caFile) {
    // Never destroyed: a call may still run on another thread while the
    // process exits, and the contexts must not outlive OpenSSL's own cleanup.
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
    if (!caFile.empty() && X509_STORE_load_file(store, caFile.c_str()) != 1) {
        X509_STORE_free(store);
        return Fail("error setting certificate file: " + caFile);
    }
    if (X509_STORE_set_default_paths(store) != 1) {
        X509_STORE_free(store);
        return Fail("error reading the system's certificate authorities");
    }
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);

    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    SSL_CTX* ctx = context.native_handle();
    SSL_CTX_set_cert_store(ctx, store);  // the context owns it from here
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Sessions are kept by peer in this object, not in OpenSSL's cache,
    // which a client context could not look up by peer.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);

    std::shared_ptr<const Trust> trust(new Trust(std::move(context)));
    (*made)[caFile] = Cached{.stamp = stamp, .trust = trust};
    return trust;
}

}  // namespace pellix::http
