#pragma once
// config.ini, the build constants and the path rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Resolves ExeDir and ConfigPath. configFile, given on the command line,
// replaces config.ini of the path rule; relative paths inside it are then
// taken from its folder (ResolvePath).
Result<void> LocateConfig(const std::optional<std::string>& configFile = std::nullopt);

// LocateConfig, then reads the file or writes a new one with the defaults.
// Ends the process on the fatal start-up errors, a port that is not a
// number from 0 to 65535 among them.
void InitConf(const std::optional<std::string>& configFile = std::nullopt);

// The path rule: relative paths of the system's own files are joined to
// ExeDir, or used as they stand in a "dev" build; with a config file given on
// the command line they are joined to that file's folder. Absolute paths are
// kept.
std::string ResolvePath(std::string_view path);

// What a check of the configuration found. Problems make start-up fail or a
// setting silently not apply; notes are keys this version does not read
// (typos, or settings of another version), which change nothing.
struct ConfigReport {
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

// Reads an INI text as InitConf does, adding to the report every line that
// is not INI, every value that is not of its key's type or out of its range
// (each naming its section and key), and every unknown key.
Config ParseConfigChecked(std::string_view iniText, ConfigReport& report);

// Whether a PEM certificate chain and private key load and belong together,
// as serving TLS needs; the error names the file at fault.
Result<void> CheckTlsFiles(const std::string& certFile, const std::string& keyFile);

// Everything wrong with the configuration InitConf(configFile) would read:
// the file itself, its values, and the files and folders it names. Writes
// nothing.
ConfigReport CheckConf(const std::optional<std::string>& configFile);

// Optional settings of config.ini that a generated file never contains
// (for example [secure] admin_password). Empty when the file has no such key
// or its value is blank, as for every other key.
std::optional<std::string> OptionalSetting(std::string_view section, std::string_view key);

// The path prefix the server is served under behind a reverse proxy
// ([server] base_path): one leading "/", no trailing "/", "" for the root.
// Only plain paths are taken: segments of letters, digits and "-._~", none
// of them "." or "..". The error names the key and what is wrong.
Result<std::string> NormalizeBasePath(std::string_view raw);
// NormalizeBasePath of the current configuration's setting.
Result<std::string> BasePath();

// The origins whose pages may call the server from a browser ([server]
// cors_origins): "*" (the default) for every one, "none" for none but the
// server's own, or origins ("https://app.example.org", with a port where it
// is not the scheme's) separated by commas or blanks. Given as a list for
// http::Cors: ["*"], [], or the origins in lower case without a trailing
// "/". The error names the key and the entry at fault.
Result<std::vector<std::string>> NormalizeCorsOrigins(std::string_view raw);
// NormalizeCorsOrigins of the current configuration's setting.
Result<std::vector<std::string>> CorsOrigins();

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
