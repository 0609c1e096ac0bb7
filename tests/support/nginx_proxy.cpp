/*
 * Runs a real nginx in front of a loopback port for as long as the object lives. The constructor
 * writes a configuration into its temporary directory, spawns nginx on it, and polls until the
 * chosen port accepts a connection, the process ends or time runs out. Both ends of the lifetime
 * share pid_: -1 means there is no child left to stop, so the destructor signals and reaps a
 * positive one alone.
 */
#include "support/nginx_proxy.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/e2e.hpp"

extern char** environ;

namespace pellix::support {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// proxy_pass names no path after the port, so nginx forwards the request path as it came: under
// location /pellix/, a request for /pellix/a reaches the upstream as /pellix/a.
std::string configFor(const std::string& dir, std::uint16_t port, std::string_view location,
                      std::uint16_t upstream) {
    const std::string d = dir;
    // "daemon off" keeps the master as the very process that was spawned. If it went to the
    // background, the first process would exit and the constructor would take that for a failed
    // start.
    return "daemon off;\n"
           "worker_processes 1;\n"
           "pid " + d + "/nginx.pid;\n"
           "error_log " + d + "/error.log warn;\n"
           "events { worker_connections 256; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " + d + "/tmp;\n"
           "  proxy_temp_path " + d + "/tmp;\n"
           "  fastcgi_temp_path " + d + "/tmp;\n"
           "  uwsgi_temp_path " + d + "/tmp;\n"
           "  scgi_temp_path " + d + "/tmp;\n"
           "  server {\n"
           "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
           "    client_max_body_size 0;\n"
           "    location " + std::string(location) + " {\n"
           "      proxy_pass http://127.0.0.1:" + std::to_string(upstream) + ";\n"
           "      proxy_http_version 1.1;\n"
           "      proxy_set_header Host $http_host;\n"
           "      proxy_set_header X-Real-IP $remote_addr;\n"
           "      proxy_set_header X-Forward-For \"\";\n"
           "      proxy_set_header X-Forwarded-For $remote_addr;\n"
           "      proxy_set_header X-Forwarded-Proto $scheme;\n"
           "      proxy_request_buffering off;\n"
           "      proxy_buffering off;\n"
           "    }\n"
           "  }\n"
           "}\n";
}

}  // namespace

NginxProxy::NginxProxy(std::string_view location, std::uint16_t upstreamPort) : port_(FreePort()) {
    // The placeholder is there to create tmp, where the configuration points nginx's temporary
    // paths.
    dir_.Write("tmp/.keep", "");
    // Run as root, nginx's worker is an unprivileged user that must reach
    // its temporary folder.
    namespace fs = std::filesystem;
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_.Path() / "tmp", fs::perms::all);
    const std::string dir = dir_.Path().string();
    dir_.Write("nginx.conf", configFor(dir, port_, location, upstreamPort));
    // args owns the strings and argv points into them, so args must not change once the pointers
    // are taken.
    std::vector<std::string> args{kNginx, "-p", dir, "-c", dir + "/nginx.conf"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number on failure, and pid_ can't be relied on then, so it is
    // put back to -1.
    if (posix_spawn(&pid_, kNginx, nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // waitpid returns 0 while nginx runs. Once it has been reaped its pid may be reused, so it
        // is forgotten here and the destructor won't signal a stranger.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        if (CanConnect(port_)) {
            started_ = true;
            return;
        }
        // When the deadline passes, started_ stays false but pid_ is kept, so the destructor still
        // ends the process.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

NginxProxy::~NginxProxy() {
    if (pid_ <= 0) return;
    // The master stops its worker and removes its pid file before it ends.
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Waits up to 100 × 50 ms, about 5 seconds, before killing. The process is reaped before the
    // members go, so dir_ is removed after nginx has ended.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

}  // namespace pellix::support
