// The process entry point: the command line, then configuration, logging,
// database, domain start-up, router, and serving until SIGTERM or SIGINT.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>

#include <fmt/format.h>

#include "cli/build_info.hpp"
#include "cli/commands.hpp"
#include "cli/installation.hpp"
#include "cli/options.hpp"
#include "cli/stop_signals.hpp"
#include "conf/conf.hpp"
#include "conf/connection_limits.hpp"
#include "conf/throttle_settings.hpp"
#include "conf/tls_settings.hpp"
#include "http/server.hpp"
#include "log/log.hpp"
#include "logic/guess_throttles.hpp"
#include "logic/init.hpp"
#include "model/db.hpp"
#include "router/router.hpp"
#include "util/allocator.hpp"
#include "util/fatal.hpp"
#include "util/fd_limit.hpp"

using namespace pellix;

namespace {

// How long answers in flight may take to finish once a stop is asked for.
constexpr std::chrono::seconds kStopGrace{5};

void flushLogs() {
    log::Sugar().flush();
    log::ConsoleSugar().flush();
    std::fflush(nullptr);
}

// Ends the process without static destructors: loop, cache and engine
// threads may still run, and nothing of theirs needs tearing down.
[[noreturn]] void exitNow(int status) {
    flushLogs();
    std::_Exit(status);
}

// Stops accepting and lets answers in flight finish for up to grace, where
// the server offers a graceful shutdown; otherwise breaks them at once.
template <class S>
void stopServing(S& server, std::chrono::milliseconds grace) {
    if constexpr (requires { server.Shutdown(grace); }) {
        server.Shutdown(grace);
    } else {
        server.Stop();
    }
    (void)server.Wait();
}

// Where a browser on this machine reaches the server: the configured host,
// or loopback when it listens on every address.
std::string browserAddress(const conf::ServerConfig& server, std::uint16_t port) {
    std::string host = server.Host;
    if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
    if (host == "[::]") host = "[::1]";
    return fmt::format("{}://{}:{}", server.Https ? "https" : "http", host, port);
}

int serve(const cli::Options& cli) {
    // Before any thread exists, so that every thread inherits the blocked
    // stop signals and only the watcher takes them.
    cli::StopSignals stopSignals;

    util::TuneAllocator();
    util::RaiseOpenFileLimit();
    logic::RegisterEngines();
    cli::OpenInstallation(cli.configFile);
    const conf::Config& cfg = conf::AppConf;

    const logic::InitResult started = logic::Init();

    auto basePath = conf::BasePath();
    if (!basePath) util::Fatal("Load cfg file fail: " + basePath.error().text);
    auto corsOrigins = conf::CorsOrigins();
    if (!corsOrigins) util::Fatal("Load cfg file fail: " + corsOrigins.error().text);
    // The counts of failed password guesses, for as long as the process
    // serves (the router's handlers hold on to them).
    logic::GuessThrottles throttles(logic::SignInThrottle::PolicyOf(conf::ReadThrottleSettings()));
    std::unique_ptr<http::Router> router = router::InitRouter(throttles, *basePath, std::move(*corsOrigins));
    if (router->BuildError()) util::Fatal(router->BuildError()->text);

    http::ServerOptions options;
    options.address = fmt::format("{}:{}", cfg.Server.Host, cfg.Server.Port);
    const conf::ConnectionLimits limits = conf::ReadConnectionLimits();
    if (limits.firstByteTimeout) options.firstByteTimeout = *limits.firstByteTimeout;
    if (limits.keepaliveTimeout) options.idleTimeout = *limits.keepaliveTimeout;
    if (limits.stallTimeout) options.stallTimeout = *limits.stallTimeout;
    if (limits.maxConnections) options.maxConnections = *limits.maxConnections;
    options.tls = cfg.Server.Https;
    if (options.tls) {
        log::ConsoleSugar().info("start https server listening {}", options.address);
        options.certFile = conf::ResolvePath(cfg.Server.SSLCertPem);
        options.keyFile = conf::ResolvePath(cfg.Server.SSLKeyPem);
        // Before the port opens: a server that accepts connections and then
        // dies over its certificate looks alive to whoever probes it.
        if (auto tls = conf::CheckTlsFiles(options.certFile, options.keyFile); !tls) {
            log::ConsoleSugar().error("{}", tls.error().text);
            exitNow(1);
        }
        const conf::TlsSettings tlsSettings = conf::ReadTlsSettings();
        options.ecdsaCertFile = tlsSettings.ecdsaCertFile;
        options.ecdsaKeyFile = tlsSettings.ecdsaKeyFile;
        if (tlsSettings.ticketRotation) options.ticketRotation = *tlsSettings.ticketRotation;
    } else {
        log::ConsoleSugar().info("start http server listening {}", options.address);
    }

    const http::Router& r = *router;
    http::Server server(std::move(options), [&r](http::Request& req, http::ResponseWriter& w) {
        r.ServeHTTP(req, w);
    });
    auto port = server.Start();
    if (!port) {
        log::ConsoleSugar().error("{}", port.error().text);
        exitNow(1);
    }

    const std::string address = browserAddress(cfg.Server, *port) + *basePath;
    log::ConsoleSugar().info("open {}/ in a browser", address);
    if (started.createdBuiltInAccounts) {
        log::ConsoleSugar().info(
            "first start: sign in as \"admin\" at {}/@admin/login with the initial password and change it "
            "at once",
            address);
    }

    util::ReleaseStartupPages();
    const int signal = stopSignals.Wait();
    stopServing(server, kStopGrace);
    model::CloseDb();
    log::ConsoleSugar().info("stopped on {}", cli::SignalName(signal));
    exitNow(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0);
    auto parsed = cli::ParseArgs(args);
    if (!parsed) {
        std::fprintf(stderr, "pellix: %s\n\n%s", parsed.error().text.c_str(), cli::Usage().c_str());
        return 2;
    }
    switch (parsed->action) {
        case cli::Action::Help:
            std::fputs(cli::Usage().c_str(), stdout);
            return 0;
        case cli::Action::Version:
            std::printf("%s %s (commit %s)\n", std::string(conf::AppName).c_str(),
                        std::string(conf::AppVersion).c_str(), std::string(cli::BuildCommit()).c_str());
            return 0;
        case cli::Action::CheckConfig:
            return cli::RunCheckConfig(*parsed);
        case cli::Action::ResetAdminPassword:
            return cli::RunResetAdminPassword(*parsed);
        case cli::Action::Serve:
            break;
    }
    return serve(*parsed);
}
