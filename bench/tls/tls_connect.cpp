// New TLS connections per second, each fetching one small file and closing,
// from several threads: either every connection with a full handshake, or
// every one offering the session its thread got last (resumption). Counts
// only answers that began "HTTP/1.1 200"; prints
//
//   <connections per second> <share of handshakes resumed> <failures>
//
// Usage: tls_connect HOST PORT PATH THREADS SECONDS new|reuse [SIGALGS]
// (SIGALGS, e.g. "ECDSA+SHA256", limits the signatures the client accepts,
// which picks the server's certificate). Built by bench/tls/run.sh.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Totals {
    std::atomic<long> done{0};
    std::atomic<long> resumed{0};
    std::atomic<long> failed{0};
};

int connectTo(const sockaddr_in& addr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One connection: handshake, request, the whole answer. Keeps the newest
// session in *session when reuse is on.
bool fetchOnce(SSL_CTX* ctx, const sockaddr_in& addr, const std::string& request, bool reuse, SSL_SESSION** session,
               bool& resumed) {
    int fd = connectTo(addr);
    if (fd < 0) return false;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (reuse && *session != nullptr) SSL_set_session(ssl, *session);
    bool ok = SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0;
    char buf[16384];
    std::string head;
    while (ok) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        if (head.size() < 16) head.append(buf, static_cast<std::size_t>(n));
    }
    ok = ok && head.rfind("HTTP/1.1 200", 0) == 0;
    resumed = SSL_session_reused(ssl) == 1;
    if (ok && reuse) {
        if (SSL_SESSION* s = SSL_get1_session(ssl)) {
            if (*session != nullptr) SSL_SESSION_free(*session);
            *session = s;
        }
    }
    // Marked as shut down, or freeing it would mark the session as not
    // resumable; no close_notify is waited for.
    SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_free(ssl);
    ::close(fd);
    ERR_clear_error();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s HOST PORT PATH THREADS SECONDS new|reuse [SIGALGS]\n", argv[0]);
        return 2;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1) return 2;
    const std::string request = std::string("GET ") + argv[3] + " HTTP/1.1\r\nHost: " + argv[1] +
                                "\r\nConnection: close\r\n\r\n";
    const int threads = std::atoi(argv[4]);
    const auto seconds = std::chrono::seconds(std::atoi(argv[5]));
    const bool reuse = std::strcmp(argv[6], "reuse") == 0;

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // Sessions are kept by hand, per thread; the context's cache would
    // only lock between the threads.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if (argc > 7 && SSL_CTX_set1_sigalgs_list(ctx, argv[7]) != 1) return 2;

    Totals totals;
    const auto end = std::chrono::steady_clock::now() + seconds;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            SSL_SESSION* session = nullptr;
            while (std::chrono::steady_clock::now() < end) {
                bool resumed = false;
                if (fetchOnce(ctx, addr, request, reuse, &session, resumed)) {
                    totals.done++;
                    if (resumed) totals.resumed++;
                } else {
                    totals.failed++;
                }
            }
            if (session != nullptr) SSL_SESSION_free(session);
        });
    }
    for (auto& t : pool) t.join();
    const double secs = std::chrono::duration<double>(seconds).count();
    const long done = totals.done.load();
    std::printf("%.0f %.2f %ld\n", done / secs, done > 0 ? double(totals.resumed) / done : 0.0, totals.failed.load());
    SSL_CTX_free(ctx);
    return 0;
}
