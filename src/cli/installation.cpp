/*
 * Brings up configuration, logging and database in that order, because the later two take their
 * settings from the first.
 */
#include "cli/installation.hpp"

#include "conf/conf.hpp"
#include "log/log.hpp"
#include "model/db.hpp"
#include "util/fatal.hpp"

namespace pellix::cli {

void OpenInstallation(const std::optional<std::string>& configFile) {
    conf::InitConf(configFile);
    const conf::Config& cfg = conf::AppConf;

    // Logging starts before the database is opened, so it is already set up when that step runs.
    // An absent access_log setting becomes an empty string.
    log::InitCore(log::Settings{
        .enable = cfg.Log.Enable,
        .filename = cfg.Log.Filename,
        .maxSize = cfg.Log.MaxSize,
        .maxBackups = cfg.Log.MaxBackups,
        .maxAge = cfg.Log.MaxAge,
        .compress = cfg.Log.Compress,
        .level = cfg.Log.Level,
        .toStdout = cfg.Log.Stdout,
        .accessLog = conf::OptionalSetting("log", "access_log").value_or(""),
    });

    // A false result ends the process here, so callers go on only with an open database.
    if (!model::InitDb(model::DatabaseConfig{cfg.Database.User, cfg.Database.Password, cfg.Database.Dbname,
                                             cfg.Database.Host, cfg.Database.Port})) {
        util::Fatal("failed to connect database");
    }
}

}  // namespace pellix::cli
