/*
 * Finds config.ini, maps its text to the global AppConf and answers questions about single
 * settings. InitConf calls LocateConfig first, since ResolvePath depends on the folders set there,
 * then loads the file or writes one with defaults. The parsed document is kept beside AppConf for
 * the optional keys, so the two are replaced together. CheckConf takes the same path without
 * storing a configuration: it parses leniently and collects findings in a report where start-up
 * would stop or ignore a value. One field list serves mapping, rendering and the test for unknown
 * keys.
 */
#include "conf/conf.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "conf/check_files.hpp"
#include "conf/connection_limits.hpp"
#include "conf/ini.hpp"
#include "conf/remote_timeout.hpp"
#include "conf/setting_value.hpp"
#include "conf/throttle_settings.hpp"
#include "conf/tls_settings.hpp"
#include "conf/webdav_settings.hpp"
#include "util/ascii.hpp"
#include "util/escape.hpp"
#include "util/fatal.hpp"
#include "util/path.hpp"
#include "util/random.hpp"
#include "util/unique_fd.hpp"

namespace pellix::conf {

std::string ExeDir;
std::string ConfigPath;
Config AppConf;

namespace {

// The whole parsed config.ini, kept for the optional keys.
IniDocument rawIni;

// The folder of a config file named on the command line; empty otherwise.
std::string relativeBase;

// Every field with its section and key, in file order. Reading and writing
// both walk this one list.
template <class C, class F>
void eachField(C& c, F&& f) {
    // C is Config or const Config, so the same list can fill fields or only read them. A field
    // added to Config needs a line here to be read, written and known to the check; a new field
    // type also needs its own assignValue and formatValue.
    f("server", "host", c.Server.Host);
    f("server", "port", c.Server.Port);
    f("server", "https", c.Server.Https);
    f("server", "ssl_cert_pem", c.Server.SSLCertPem);
    f("server", "ssl_key_pem", c.Server.SSLKeyPem);
    f("database", "user", c.Database.User);
    f("database", "password", c.Database.Password);
    f("database", "dbname", c.Database.Dbname);
    f("database", "host", c.Database.Host);
    f("database", "port", c.Database.Port);
    f("log", "enable", c.Log.Enable);
    f("log", "filename", c.Log.Filename);
    f("log", "max_size", c.Log.MaxSize);
    f("log", "max_backups", c.Log.MaxBackups);
    f("log", "max_age", c.Log.MaxAge);
    f("log", "compress", c.Log.Compress);
    // The capital belongs to the key. isKnownKey compares exactly, so "level" in a file is
    // reported as unknown.
    f("log", "Level", c.Log.Level);
    f("log", "stdout", c.Log.Stdout);
    f("secure", "jwt_secret", c.Secure.JwtSecret);
    f("secure", "sign_key", c.Secure.SignKey);
}

// A value that does not parse as the field's type leaves the field untouched
// and gives the reason.
std::optional<std::string_view> assignValue(std::string_view raw, std::string& out) {
    out = std::string(raw);
    return std::nullopt;
}

// The whole text must be one number that fits: "12x" stops early and is refused, and so is a value
// beyond 64 bits. from_chars takes no plus sign, so one is removed first; the digit test after it
// keeps "+-5" from passing as -5.
std::optional<std::string_view> assignValue(std::string_view raw, std::int64_t& out) {
    constexpr std::string_view kNotInteger = "not an integer";
    std::string_view digits = raw;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() < '0' || digits.front() > '9') return kNotInteger;
    }
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return kNotInteger;
    out = v;
    return std::nullopt;
}

// Letter case does not matter, so "Yes" and "ON" are true. Other words are refused, and the field
// then keeps the value it had.
std::optional<std::string_view> assignValue(std::string_view raw, bool& out) {
    for (std::string_view t : {"true", "t", "1", "yes", "on"}) {
        if (util::AsciiEqualFold(raw, t)) {
            out = true;
            return std::nullopt;
        }
    }
    for (std::string_view f : {"false", "f", "0", "no", "off"}) {
        if (util::AsciiEqualFold(raw, f)) {
            out = false;
            return std::nullopt;
        }
    }
    return "not true or false";
}

// The listen port is the one integer whose range is narrower than its type:
// anything else would start the server on a port nobody asked for.
constexpr std::string_view kNotPort = "not a number from 0 to 65535";

bool isListenPort(std::string_view section, std::string_view key) { return section == "server" && key == "port"; }

// assignValue gives a reason on failure, so a filled optional here means the text is no integer.
// "+80" and "0" pass; "65536", "-1" and "http" get the same reason.
std::optional<std::string_view> listenPortReason(std::string_view raw) {
    std::int64_t port = -1;
    if (assignValue(raw, port) || port < 0 || port > 65535) return kNotPort;
    return std::nullopt;
}

// Keys a generated file never holds but this version reads when present
// (through OptionalSetting); a key missing here is reported as unknown by
// --check-config.
constexpr std::pair<std::string_view, std::string_view> kOptionalKeys[] = {
    {"secure", "admin_password"},
    {"server", "docs_url"},
    {"server", "ca_file"},
    {"server", "base_path"},
    {"server", "remote_timeout"},
    {"server", "cors_origins"},
    {"server", "first_byte_timeout"},
    {"server", "keepalive_timeout"},
    {"server", "stall_timeout"},
    {"server", "max_connections"},
    {"secure", "throttle_address_failures"},
    {"secure", "throttle_account_failures"},
    {"secure", "throttle_first_delay"},
    {"secure", "throttle_longest_delay"},
    {"secure", "throttle_window"},
    {"server", "ssl_ecdsa_cert_pem"},
    {"server", "ssl_ecdsa_key_pem"},
    {"server", "ssl_ticket_rotation"},
    {"alipan", "api_domain"},
    {"alipan", "oauth_url"},
    {"log", "access_log"},
    {"webdav", "infinite_depth"},
    {"webdav", "lock_timeout"},
    {"webdav", "max_lock_timeout"},
};

// Each overload writes a text that the assignValue of the same type accepts, so a generated file
// can be read back.
std::string formatValue(const std::string& v) { return v; }
std::string formatValue(std::int64_t v) { return std::to_string(v); }
std::string formatValue(bool v) { return v ? "true" : "false"; }

// Missing or empty keys leave zero values: an existing file gets no defaults.
// With a report, values that are ignored or out of range are added to it.
Config mapConfig(const IniDocument& doc, ConfigReport* report = nullptr) {
    Config c;
    // The generic lambda sees each field with its own type, and overload resolution picks the
    // matching assignValue. An empty value counts as missing and is not reported.
    eachField(c, [&doc, report](std::string_view section, std::string_view key, auto& field) {
        const std::string* raw = doc.Find(section, key);
        if (!raw || raw->empty()) return;
        std::optional<std::string_view> reason = assignValue(*raw, field);
        // For the port this reason replaces the one above, as it covers both bad text and the
        // range. It does not undo the assignment: 70000 is reported but still stored, so
        // loadIniFile has to test the port before mapping.
        if (isListenPort(section, key)) reason = listenPortReason(*raw);
        if (reason && report) report->problems.push_back(ValueProblem(section, key, *raw, *reason));
    });
    return c;
}

// The port problem that stops start-up, if the file has one.
std::optional<std::string> listenPortProblem(const IniDocument& doc) {
    // Looks at the raw text because a mapped Config cannot tell the cases apart: a missing port
    // and "abc" both leave 0. A missing or empty port is no problem here.
    const std::string* raw = doc.Find("server", "port");
    if (!raw || raw->empty()) return std::nullopt;
    if (auto reason = listenPortReason(*raw)) return ValueProblem("server", "port", *raw, *reason);
    return std::nullopt;
}

// The probe's values do not matter; it is only there so that eachField can walk the names. The
// optional keys are compared in a second pass.
bool isKnownKey(std::string_view section, std::string_view key) {
    bool known = false;
    Config probe;
    eachField(probe, [&](std::string_view s, std::string_view k, auto&) { known = known || (s == section && k == key); });
    for (const auto& [s, k] : kOptionalKeys) known = known || (s == section && k == key);
    return known;
}

Result<std::string> readFile(const std::string& path) {
    const util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return Fail(util::PathErrorText("open", path, errno));
    std::string text;
    char buf[8192];
    for (;;) {
        // A read may return fewer bytes than asked for, so only 0 means the end of the file. A
        // read interrupted by a signal is tried again.
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(util::PathErrorText("read", path, errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// Owner-only: the file holds the two secrets.
Result<void> writeFile(const std::string& path, std::string_view data) {
    // An existing file is emptied on open, and the mode applies only when the file is created. The
    // loop goes on after a short write with what is left of data. The descriptor is released
    // before the explicit close, so the owner's destructor does not close it a second time.
    util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return Fail(util::PathErrorText("open", path, errno));
    while (!data.empty()) {
        const ssize_t n = ::write(fd.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(util::PathErrorText("write", path, errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    // A failed close can be the first report of a failed write.
    if (::close(fd.release()) != 0) return Fail(util::PathErrorText("close", path, errno));
    return {};
}

void createIniFile() {
    // Rendering a Config cannot fail, so "Failed to reflect values" has no cause here.
    const auto saved = writeFile(ConfigPath, RenderConfig(AppConf));
    // A failed save is printed but does not stop the start: the run continues with the defaults in
    // AppConf, and the secrets generated for it are then in no file.
    if (!saved) {
        std::printf("Failed to save file: %s\n", saved.error().text.c_str());
        std::fflush(stdout);
    }
}

void genLocalConf() {
    AppConf = DefaultConfig();
    // Cleared along with the new defaults, so that OptionalSetting finds no key of a document
    // loaded earlier.
    rawIni = IniDocument{};
    createIniFile();
}

void loadIniFile() {
    const auto text = readFile(ConfigPath);
    if (!text) util::Fatal("Load cfg file fail: " + text.error().text);
    auto doc = ParseIni(*text);
    if (!doc) util::Fatal("Load cfg file fail: " + doc.error().text);
    // Other bad values only leave their field at zero, but a bad port ends the process, and it
    // does so before AppConf is touched.
    if (auto problem = listenPortProblem(*doc)) util::Fatal("Load cfg file fail: " + *problem);
    // Mapping comes first because the next line moves the document away.
    AppConf = mapConfig(*doc);
    rawIni = std::move(*doc);
}

Result<std::string> executableDir() {
    std::error_code ec;
    // The link names the running binary itself, so the result depends neither on the working
    // directory nor on how the program was called.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return Fail(util::PathErrorText("readlink", "/proc/self/exe", ec.value()));
    // The kernel marks a binary replaced on disk since it started.
    constexpr std::string_view kDeleted = " (deleted)";
    // "/opt/p/pellix (deleted)" becomes "/opt/p/pellix", and the folder returned is /opt/p.
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    return std::filesystem::path(exe).parent_path().string();
}

// An empty key would let anyone sign login tokens or download links. A file
// without one gets a fresh key for this run only (tokens and signed links then
// end with the process); the file itself is left as the operator wrote it.
void ensureSecrets(SecureConfig& secure) {
    // The pairs point into secure, so the assignment below changes the caller's configuration. The
    // names decay to const char*, as the %s of the message needs.
    for (auto [key, value] : {std::pair{"jwt_secret", &secure.JwtSecret}, std::pair{"sign_key", &secure.SignKey}}) {
        if (!value->empty()) continue;
        *value = util::GenRandStr(16);
        std::printf("config.ini has no %s: using a random key until the next start\n", key);
    }
}

}  // namespace

Result<void> LocateConfig(const std::optional<std::string>& configFile) {
    auto dir = executableDir();
    if (!dir) return Fail("get exePath error: " + dir.error().text);
    ExeDir = std::move(*dir);
    // Must come before ResolvePath below: the folder left by an earlier call with a named file
    // would otherwise be put in front of "config.ini".
    relativeBase.clear();
    if (!configFile) {
        ConfigPath = ResolvePath("config.ini");
        return {};
    }
    if (configFile->empty()) return Fail("the config file's path is empty");
    std::error_code ec;
    // Made absolute against the working directory at once, so that ConfigPath and the folder taken
    // from it stay valid if that directory changes later.
    const std::filesystem::path full = std::filesystem::absolute(*configFile, ec);
    if (ec) return Fail(util::PathErrorText("resolve", *configFile, ec.value()));
    ConfigPath = util::CleanPath(full.string());
    relativeBase = std::filesystem::path(ConfigPath).parent_path().string();
    return {};
}

void InitConf(const std::optional<std::string>& configFile) {
    if (auto located = LocateConfig(configFile); !located) util::Fatal(located.error().text);

    const auto exists = util::PathExist(ConfigPath);
    if (!exists) util::Fatal("Read cfg file error: " + exists.error().text);
    if (*exists) {
        // Only a loaded file can lack secrets; genLocalConf takes both from DefaultConfig, which
        // generates them.
        loadIniFile();
        ensureSecrets(AppConf.Secure);
    } else {
        genLocalConf();
    }
}

// The first rule that fits wins: an absolute path is kept, then the folder of a named config file
// applies, even in a "dev" build, and only then ExeDir. With /etc/p/my.ini named,
// "runtime/logs/run.log" becomes "/etc/p/runtime/logs/run.log".
std::string ResolvePath(std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    if (!relativeBase.empty()) return util::CleanPath(relativeBase + "/" + std::string(path));
    if (AppVersion == "dev") return std::string(path);
    if (ExeDir.empty()) return path.empty() ? std::string() : util::CleanPath(path);
    return util::CleanPath(ExeDir + "/" + std::string(path));
}

// Reads rawIni, which is filled by loadIniFile and UseConfigText. Until one of them has run, every
// key gives an empty result.
std::optional<std::string> OptionalSetting(std::string_view section, std::string_view key) {
    const std::string* v = rawIni.Find(section, key);
    if (!v || v->empty()) return std::nullopt;
    return *v;
}

Result<std::string> NormalizeBasePath(std::string_view raw) {
    auto refuse = [raw](std::string_view why) {
        return Fail(ValueProblem("server", "base_path", raw, why));
    };
    // Rebuilds the path one segment at a time with a slash in front of each. "app/v1/" becomes
    // "/app/v1", and "/" leaves no segment and gives "". Slashes at the ends are forgiven, but
    // "a//b" is refused for its empty segment.
    std::string out;
    std::string_view rest = raw;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    while (rest.ends_with('/')) rest.remove_suffix(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (segment.empty()) return refuse("an empty path segment");
        if (segment == "." || segment == "..") return refuse("\".\" and \"..\" are not allowed");
        for (const char ch : segment) {
            const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                               ch == '-' || ch == '.' || ch == '_' || ch == '~';
            if (!plain) return refuse("only letters, digits, \"-._~\" and \"/\" are allowed");
        }
        out.append("/").append(segment);
    }
    return out;
}

Result<std::string> BasePath() { return NormalizeBasePath(OptionalSetting("server", "base_path").value_or("")); }

Result<std::vector<std::string>> NormalizeCorsOrigins(std::string_view raw) {
    auto refuse = [raw](std::string_view why) { return Fail(ValueProblem("server", "cors_origins", raw, why)); };
    std::vector<std::string_view> entries;
    for (std::string_view rest = raw; !rest.empty();) {
        const std::size_t end = rest.find_first_of(", \t");
        // A separator at position 0 follows another separator or opens the text, and gives no
        // entry. "a, b" is cut at the comma, the blank is skipped, and the last entry is taken
        // whole because npos is not 0.
        if (end != 0) entries.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    if (entries.empty()) return std::vector<std::string>{"*"};  // only separators: as if unset
    const bool special = std::ranges::any_of(entries, [](std::string_view e) {
        return e == "*" || util::AsciiEqualFold(e, "none");
    });
    // Handled before the origin test, which would refuse both words. "none" gives an empty list,
    // which callers must keep apart from the one-entry list for "*".
    if (special) {
        if (entries.size() > 1) return refuse("\"*\" and \"none\" stand alone");
        return entries.front() == "*" ? std::vector<std::string>{"*"} : std::vector<std::string>{};
    }
    std::vector<std::string> origins;
    for (std::string_view entry : entries) {
        std::string origin = util::AsciiLowered(entry);
        while (origin.ends_with('/')) origin.pop_back();
        std::string_view host = origin;
        const bool schemed = host.starts_with("https://") || host.starts_with("http://");
        if (schemed) host.remove_prefix(host.find("//") + 2);
        const bool plainHost = !host.empty() && std::ranges::all_of(host, [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == ':' ||
                   ch == '[' || ch == ']';
        });
        if (!schemed || !plainHost) {
            return refuse(fmt::format("\"{}\" is not an origin (http:// or https://, a host, no path)",
                                      util::EscapeForDisplay(entry)));
        }
        origins.push_back(std::move(origin));
    }
    return origins;
}

Result<std::vector<std::string>> CorsOrigins() {
    return NormalizeCorsOrigins(OptionalSetting("server", "cors_origins").value_or("*"));
}

Result<void> UseConfigText(std::string_view iniText) {
    auto doc = ParseIni(iniText);
    if (!doc) return Fail(doc.error());
    // Reached only when the text parsed; on an error the current configuration stays as it was.
    // Unlike InitConf, this does not test the port or fill in empty secrets.
    AppConf = mapConfig(*doc);
    rawIni = std::move(*doc);
    return {};
}

namespace {

// The lenient reading of a check: every line that is not INI and every
// unknown key goes into the report.
IniDocument parseChecked(std::string_view iniText, ConfigReport& report) {
    auto doc = ParseIni(iniText, &report.problems);
    for (const IniSection& section : doc->Sections()) {
        for (const auto& [key, value] : section.keys) {
            if (isKnownKey(section.name, key)) continue;
            // Section and key are escaped because they come from the file as written and may hold
            // characters that would garble the output.
            report.notes.push_back(section.name.empty()
                                       ? fmt::format("{} (before any section) is not a setting: ignored",
                                                     util::EscapeForDisplay(key))
                                       : fmt::format("[{}] {} is not a setting of this version: ignored",
                                                     util::EscapeForDisplay(section.name), util::EscapeForDisplay(key)));
        }
    }
    return std::move(*doc);
}

}  // namespace

namespace {

// The checks of values that are not fields of Config but optional keys.
void checkOptionalValues(const IniDocument& doc, ConfigReport& report) {
    // Find gives the raw value, so a key that is present but empty is normalized too. That is no
    // problem: it means the root here, and every origin below.
    if (const std::string* base = doc.Find("server", "base_path")) {
        if (auto normal = NormalizeBasePath(*base); !normal) report.problems.push_back(normal.error().text);
    }
    if (const std::string* origins = doc.Find("server", "cors_origins")) {
        if (auto normal = NormalizeCorsOrigins(*origins); !normal) report.problems.push_back(normal.error().text);
    }
    // The same readers as the start-up's, so that what is reported here is
    // exactly what the server would not use.
    const SettingLookup settings = SettingsOf(doc);
    ReadRemoteTimeout(settings, &report.problems);
    ReadConnectionLimits(settings, &report.problems);
    ReadThrottleSettings(settings, &report.problems);
    ReadWebdavSettings(settings, &report.problems);
    ReadTlsSettings(settings, &report.problems);
}

}  // namespace

// Problems appear in the order of the steps: lines that are not INI, then optional values, then
// the fields of Config. AppConf and rawIni are left alone.
Config ParseConfigChecked(std::string_view iniText, ConfigReport& report) {
    const IniDocument doc = parseChecked(iniText, report);
    checkOptionalValues(doc, report);
    return mapConfig(doc, &report);
}

// Returns early only where the next step would have nothing to work on; after the text is read,
// all the checks run and their findings add up. AppConf is not changed, but LocateConfig does set
// ExeDir and ConfigPath.
ConfigReport CheckConf(const std::optional<std::string>& configFile) {
    ConfigReport report;
    if (auto located = LocateConfig(configFile); !located) {
        report.problems.push_back(located.error().text);
        return report;
    }
    const auto exists = util::PathExist(ConfigPath);
    if (!exists) {
        report.problems.push_back("Read cfg file error: " + exists.error().text);
        return report;
    }
    // InitConf would create the file at this point; the check reports its absence instead and
    // writes nothing.
    if (!*exists) {
        report.problems.push_back(ConfigPath + ": no such file (a first start would write one with the defaults)");
        return report;
    }
    const auto text = readFile(ConfigPath);
    if (!text) {
        report.problems.push_back("Load cfg file fail: " + text.error().text);
        return report;
    }
    const IniDocument doc = parseChecked(*text, report);
    checkOptionalValues(doc, report);
    const Config config = mapConfig(doc, &report);
    // Taken from the document just parsed, as access_log is no field of Config and this check does
    // not fill the rawIni that OptionalSetting reads.
    const std::string* accessLog = doc.Find("log", "access_log");
    CheckNamedFiles(config, accessLog ? *accessLog : std::string(), report);
    return report;
}

// Maps without a report, so a value of the wrong type is dropped silently; only text that is not
// INI gives an error.
Result<Config> ParseConfig(std::string_view iniText) {
    auto doc = ParseIni(iniText);
    if (!doc) return Fail(doc.error());
    return mapConfig(*doc);
}

std::string RenderConfig(const Config& c) {
    IniDocument doc;
    // Every field is set, also empty and zero ones, so the generated file shows each regular key.
    eachField(c, [&doc](std::string_view section, std::string_view key, const auto& field) {
        doc.Set(section, key, formatValue(field));
    });
    return RenderIni(doc);
}

// Each call generates new secrets, so two results do not compare equal. The file names are
// relative and get their folder from ResolvePath when used. Database fields not set here stay
// empty or zero.
Config DefaultConfig() {
    Config c;
    c.Server.Host = "0.0.0.0";
    c.Server.Port = 8888;
    c.Server.Https = false;
    c.Server.SSLCertPem = "cert.pem";
    c.Server.SSLKeyPem = "key.pem";
    c.Database.Dbname = "runtime/data/veda.db";
    c.Log.Enable = true;
    c.Log.Filename = "runtime/logs/run.log";
    c.Log.MaxSize = 10;
    c.Log.MaxBackups = 5;
    c.Log.MaxAge = 30;
    c.Log.Compress = false;
    c.Log.Level = 0;
    c.Log.Stdout = false;
    c.Secure.JwtSecret = util::GenRandStr(16);
    c.Secure.SignKey = util::GenRandStr(16);
    return c;
}

}  // namespace pellix::conf
