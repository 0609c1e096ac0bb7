#pragma once
// The part of a configuration check that looks beyond the file: the
// certificate, key, database and log file it names, the listen host and the
// secrets. Used by CheckConf only.

#include "conf/conf.hpp"

namespace pellix::conf {

// Adds to report.problems what would make start-up fail or weaken the
// server with this configuration; accessLog is the optional [log]
// access_log, empty when not set. Paths are taken by ResolvePath, so
// LocateConfig must have run. Changes nothing on disk.
void CheckNamedFiles(const Config& config, const std::string& accessLog, ConfigReport& report);

}  // namespace pellix::conf
