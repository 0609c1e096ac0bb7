#pragma once
// config.ini, the build constants and the path rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::conf {

inline constexpr std::string_view AppVersion = PELLIX_APP_VERSION;
inline constexpr std::string_view AppName = "Pellix";

struct ServerConfig {
    std::string Host;
    std::int64_t Port = 0;
    bool Https = false;
    std::string SSLCertPem;
    std::string SSLKeyPem;

    friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

struct DatabaseSection {
    std::string User;
    std::string Password;
    std::string Dbname;
    std::string Host;
    std::int64_t Port = 0;

    friend bool operator==(const DatabaseSection&, const DatabaseSection&) = default;
};

struct LogConfig {
    bool Enable = false;
    std::string Filename;
    std::int64_t MaxSize = 0;
    std::int64_t MaxBackups = 0;
    std::int64_t MaxAge = 0;
    bool Compress = false;
    std::int64_t Level = 0;
    bool Stdout = false;

    friend bool operator==(const LogConfig&, const LogConfig&) = default;
};

struct SecureConfig {
    std::string JwtSecret;
    std::string SignKey;

    friend bool operator==(const SecureConfig&, const SecureConfig&) = default;
};

struct Config {
    ServerConfig Server;
    DatabaseSection Database;
    LogConfig Log;
    SecureConfig Secure;

    friend bool operator==(const Config&, const Config&) = default;
};

// Set once by InitConf, read-only afterwards.
extern std::string ExeDir;
extern std::string ConfigPath;
extern Config AppConf;

// Resolves ExeDir and ConfigPath, then reads config.ini or writes a new one
// with the defaults. Ends the process on the fatal start-up errors.
void InitConf();

// The path rule: relative paths of the system's own files are joined to
// ExeDir, or used as they stand in a "dev" build. Absolute paths are kept.
std::string ResolvePath(std::string_view path);

// Optional settings of config.ini that a generated file never contains
// (for example [secure] admin_password). Empty when the file has no such key
// or its value is blank, as for every other key.
std::optional<std::string> OptionalSetting(std::string_view section, std::string_view key);

// Replaces AppConf and the optional settings with the contents of an INI
// text, as InitConf does with config.ini. For tests of modules that read the
// configuration.
Result<void> UseConfigText(std::string_view iniText);

// The INI form, exposed for tests: parse text into a Config (missing or bad
// values leave zero values; keys are case-sensitive) and render a Config as
// the generated file (CR LF lines, aligned " = ").
Result<Config> ParseConfig(std::string_view iniText);
std::string RenderConfig(const Config& c);
Config DefaultConfig();  // the table's defaults with two fresh secrets

}  // namespace pellix::conf
