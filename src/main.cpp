// The process entry point: configuration, logging, database, domain
// start-up, router, then serving until the listener fails.

#include <malloc.h>

#include <fmt/format.h>

#include "conf/conf.hpp"
#include "http/server.hpp"
#include "log/log.hpp"
#include "logic/init.hpp"
#include "model/db.hpp"
#include "router/router.hpp"
#include "util/fatal.hpp"

using namespace pellix;

int main() {
    // Answers of a few hundred kilobytes (big folder listings) are built and
    // freed all the time; glibc would hand such blocks back to the kernel
    // and fault them in again on every request.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    logic::RegisterEngines();
    conf::InitConf();
    const conf::Config& cfg = conf::AppConf;

    log::InitCore(log::Settings{
        .enable = cfg.Log.Enable,
        .filename = cfg.Log.Filename,
        .maxSize = cfg.Log.MaxSize,
        .maxBackups = cfg.Log.MaxBackups,
        .maxAge = cfg.Log.MaxAge,
        .compress = cfg.Log.Compress,
        .level = cfg.Log.Level,
        .toStdout = cfg.Log.Stdout,
    });

    if (!model::InitDb(model::DatabaseConfig{cfg.Database.User, cfg.Database.Password,
                                             cfg.Database.Dbname, cfg.Database.Host,
                                             cfg.Database.Port})) {
        util::Fatal("failed to connect database");
    }

    logic::Init();

    std::unique_ptr<http::Router> router = router::InitRouter();
    if (router->BuildError()) util::Fatal(router->BuildError()->text);

    http::ServerOptions options;
    options.address = fmt::format("{}:{}", cfg.Server.Host, cfg.Server.Port);
    options.tls = cfg.Server.Https;
    if (options.tls) {
        log::ConsoleSugar().info("start https server listening {}", options.address);
        options.certFile = conf::ResolvePath(cfg.Server.SSLCertPem);
        options.keyFile = conf::ResolvePath(cfg.Server.SSLKeyPem);
    } else {
        log::ConsoleSugar().info("start http server listening {}", options.address);
    }

    const http::Router& r = *router;
    auto served = http::ListenAndServe(std::move(options), [&r](http::Request& req, http::ResponseWriter& w) {
        r.ServeHTTP(req, w);
    });
    if (!served) log::ConsoleSugar().error("{}", served.error().text);
    return 0;
}
