#pragma once
// Debian's nginx as a reverse proxy in front of a server under test, set up
// as the README tells administrators: one location passing its path on
// unchanged, with the client's Host and address headers. Started in a
// temporary directory of its own, stopped when the object goes away. Not
// safe to share between threads.
//
//   support::NginxProxy proxy("/pellix/", server.Port());
//   support::HttpClient client(proxy.BaseUrl());

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace pellix::support {

class NginxProxy {
public:
    // location: the prefix proxied ("/pellix/"); upstreamPort: the server's
    // loopback port. Started() tells whether nginx came up.
    NginxProxy(std::string_view location, std::uint16_t upstreamPort);
    ~NginxProxy();
    NginxProxy(const NginxProxy&) = delete;
    NginxProxy& operator=(const NginxProxy&) = delete;

    bool Started() const { return started_; }
    std::uint16_t Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // nginx's error log, for a failure message.
    std::string ErrorLog() const { return dir_.Read("error.log"); }

private:
    TempDir dir_{"pellix-nginx"};
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace pellix::support
