/*
 * Tests what a parsed configuration points to: the listen host, the certificate and key, the
 * database and log files, and the secrets. CheckNamedFiles runs the tests in that order and turns
 * a finding into one line of the report under its section and key, then goes on. The helpers give
 * an empty optional when nothing is wrong. The file tests use stat, access and OpenSSL's loaders,
 * so no file or folder is created.
 */
#include "conf/check_files.hpp"
#include "conf/tls_settings.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "util/path.hpp"

namespace pellix::conf {
namespace {

std::optional<std::string> hostProblem(const std::string& host) {
    if (host.empty()) return std::nullopt;  // every IPv4 address
    unsigned char addr[16];
    if (host.front() == '[') {
        // The size test refuses "[]". For "[::1]", five characters long, substr(1, 3) hands "::1"
        // to inet_pton, which does not take brackets itself.
        if (host.size() > 2 && host.back() == ']' &&
            ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), addr) == 1) {
            return std::nullopt;
        }
        return "not an IPv6 address in brackets";
    }
    if (host.find(':') != std::string::npos) return "an IPv6 address needs brackets, as in [::]";
    if (::inet_pton(AF_INET, host.c_str(), addr) == 1) return std::nullopt;
    // Not a literal address, so it must be a name. The zeroed family means AF_UNSPEC: a name with
    // only IPv6 addresses passes too. This lookup can wait on the resolver.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) return fmt::format("cannot be resolved: {}", ::gai_strerror(rc));
    ::freeaddrinfo(found);
    return std::nullopt;
}

// Takes the oldest error from the thread's queue and drops the rest, so that a later check cannot
// report a leftover of this one.
std::string openSslError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// A file the server opens for writing, creating it and its folders when
// missing: it must be a writable file, or its nearest existing folder must
// let us create it.
std::optional<std::string> writableFileProblem(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return path + ": is a directory";
        if (::access(path.c_str(), R_OK | W_OK) != 0) return util::PathErrorText("open", path, errno);
        return std::nullopt;
    }
    if (errno != ENOENT) return util::PathErrorText("stat", path, errno);
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // Climbs to the nearest existing folder. For "/srv/a/b/run.log" with only /srv present it
    // tries /srv/a/b, /srv/a and then /srv, whose access decides. A relative path runs out of
    // parents and ends the loop with an empty dir.
    while (!dir.empty()) {
        const std::string d = dir.string();
        if (::stat(d.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return d + ": not a directory";
            if (::access(d.c_str(), W_OK | X_OK) != 0) return util::PathErrorText("create in", d, errno);
            return std::nullopt;
        }
        if (errno != ENOENT) return util::PathErrorText("stat", d, errno);
        // The root is its own parent, so without this the loop would never end there.
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return std::nullopt;  // relative to the working directory, which exists
}

}  // namespace

Result<void> CheckTlsFiles(const std::string& certFile, const std::string& keyFile) {
    for (const std::string* f : {&certFile, &keyFile}) {
        if (::access(f->c_str(), R_OK) != 0) return Fail(util::PathErrorText("open", *f, errno));
    }
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!ctx) return Fail("tls: " + openSslError());
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1) {
        return Fail(fmt::format("tls: failed to load certificate {}: {}", certFile, openSslError()));
    }
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        return Fail(fmt::format("tls: failed to load private key {}: {}", keyFile, openSslError()));
    }
    // Both files can load on their own and still not form a pair; this compares the key with the
    // certificate loaded above, so it has to come last.
    if (SSL_CTX_check_private_key(ctx.get()) != 1) {
        ERR_clear_error();
        return Fail("tls: private key does not match public key");
    }
    return {};
}

void CheckNamedFiles(const Config& c, const std::string& accessLog, ConfigReport& report) {
    auto add = [&report](std::string_view section, std::string_view key, const std::string& problem) {
        report.problems.push_back(fmt::format("[{}] {}: {}", section, key, problem));
    };

    if (auto p = hostProblem(c.Server.Host)) add("server", "host", *p);
    if (c.Server.Https) {
        if (auto r = CheckTlsFiles(ResolvePath(c.Server.SSLCertPem), ResolvePath(c.Server.SSLKeyPem)); !r) {
            add("server", "ssl_cert_pem/ssl_key_pem", r.error().text);
        }
        if (const TlsSettings tls = ReadTlsSettings(); tls.HasEcdsa()) {
            if (auto r = CheckTlsFiles(tls.ecdsaCertFile, tls.ecdsaKeyFile); !r) {
                add("server", "ssl_ecdsa_cert_pem/ssl_ecdsa_key_pem", r.error().text);
            }
        }
    }

    // Tested before ResolvePath, which can join an empty name to a base folder and so hide that
    // nothing was named.
    if (c.Database.Dbname.empty()) {
        add("database", "dbname", "empty: no database file");
    } else if (auto p = writableFileProblem(ResolvePath(c.Database.Dbname))) {
        add("database", "dbname", *p);
    }

    if (c.Log.Enable) {
        if (c.Log.Filename.empty()) {
            add("log", "filename", "empty while logging is on");
        } else if (auto p = writableFileProblem(ResolvePath(c.Log.Filename))) {
            add("log", "filename", *p);
        }
    }
    if (!accessLog.empty()) {
        if (auto p = writableFileProblem(ResolvePath(accessLog))) add("log", "access_log", *p);
    }

    // The pairs hold pointers, so neither secret is copied, and the message names only the key,
    // never its value.
    for (auto [key, value] : {std::pair{"jwt_secret", &c.Secure.JwtSecret}, std::pair{"sign_key", &c.Secure.SignKey}}) {
        if (value->empty()) add("secure", key, "empty: a random key is used until the next start");
    }
}

}  // namespace pellix::conf
