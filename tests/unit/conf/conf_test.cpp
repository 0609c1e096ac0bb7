/*
 * Checks the INI configuration from both ends: a Config rendered to text, text parsed into a
 * Config, and the rules for base paths, CORS origins, WebDAV keys and file paths. Most tests are
 * pure, with text going in and a value, an error or a ConfigReport coming out. Two use
 * process-wide state instead: UseConfigText replaces AppConf and the text OptionalSetting looks
 * in, and ResolvePath reads ExeDir. Those tests end by loading an empty text or putting the saved
 * value back, so that later tests in the same process start clean.
 */
#include "conf/conf.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pellix::conf;

// DefaultConfig draws new secrets on each call, so both are overwritten with constants here.
// Without that, the rendered text would differ from run to run and could not be compared byte for
// byte.
Config fixedDefaults() {
    Config c = DefaultConfig();
    c.Secure.JwtSecret = "JwtSecret0123456";
    c.Secure.SignKey = "SignKey012345678";
    return c;
}

TEST(RenderConfig, DefaultsGiveTheExactFile) {
    // The comparison covers layout as well as values. Lines end in CRLF, keys are padded to the
    // longest key of their own section (12 characters in [server], 8 in [database]), an empty text
    // still gets "= " after its key, and a blank line stands between sections but not after the
    // last.
    const std::string want =
        "[server]\r\n"
        "host         = 0.0.0.0\r\n"
        "port         = 8888\r\n"
        "https        = false\r\n"
        "ssl_cert_pem = cert.pem\r\n"
        "ssl_key_pem  = key.pem\r\n"
        "\r\n"
        "[database]\r\n"
        "user     = \r\n"
        "password = \r\n"
        "dbname   = runtime/data/veda.db\r\n"
        "host     = \r\n"
        "port     = 0\r\n"
        "\r\n"
        "[log]\r\n"
        "enable      = true\r\n"
        "filename    = runtime/logs/run.log\r\n"
        "max_size    = 10\r\n"
        "max_backups = 5\r\n"
        "max_age     = 30\r\n"
        "compress    = false\r\n"
        "Level       = 0\r\n"
        "stdout      = false\r\n"
        "\r\n"
        "[secure]\r\n"
        "jwt_secret = JwtSecret0123456\r\n"
        "sign_key   = SignKey012345678\r\n";
    EXPECT_EQ(RenderConfig(fixedDefaults()), want);
}

TEST(DefaultConfig, DrawsFreshAlphanumericSecrets) {
    const Config a = DefaultConfig();
    const Config b = DefaultConfig();
    for (const std::string* s : {&a.Secure.JwtSecret, &a.Secure.SignKey, &b.Secure.JwtSecret}) {
        EXPECT_EQ(s->size(), 16u);
        // find_first_not_of gives npos only when every character belongs to the set, so one stray
        // symbol fails the test.
        EXPECT_EQ(s->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos);
    }
    // Equality here would mean one draw serves both keys, and on the next line that a second call
    // repeats the first. With 16 characters out of 62, a match by chance is negligible.
    EXPECT_NE(a.Secure.JwtSecret, a.Secure.SignKey);
    EXPECT_NE(a.Secure.JwtSecret, b.Secure.JwtSecret);
}

TEST(ParseConfig, RenderedFileReadsBackUnchanged) {
    Config c = fixedDefaults();
    // The defaults hold empty database texts, so this also shows that an empty value reads back as
    // empty.
    ASSERT_EQ(ParseConfig(RenderConfig(c)).value(), c);

    // Every field away from its default, including negatives, true flags,
    // blanks and "=" or "#" inside texts.
    c.Server = {"[::]", 65535, true, "/etc/tls/chain.pem", "tls key.pem"};
    // The password has to survive whole: only the first "=" of a line separates key from value,
    // and "#" or ";" within a value starts no comment.
    c.Database = {"root", "p=ss#word;x", "/var/lib/px.db", "db.local", -5};
    c.Log = {false, "logs/a b.log", 1, 0, 7, true, -1, true};
    c.Secure = {"s", "k"};
    const auto back = ParseConfig(RenderConfig(c));
    ASSERT_TRUE(back) << back.error().text;
    // Comparing the whole Config catches a field that either direction forgets: a skipped Port,
    // for example, would come back as 0 instead of 65535.
    EXPECT_EQ(*back, c);
}

// A well-formed line with an unusable value is no parse error. The field stays at its zero value,
// and defaults are not filled in for keys the text leaves out.
TEST(ParseConfig, MissingEmptyOrBadValuesLeaveZero) {
    struct Case {
        const char* name;
        std::string ini;
        std::function<bool(const Config&)> check;
    };
    // A number must use up the whole text: "80x" gives 0, not 80, and a value beyond the range
    // gives 0 rather than the nearest limit. One sign is accepted, so "+80" is 80 while "+-5" is
    // 0.
    const Case cases[] = {
        {"no port key", "[server]\r\nhost = 127.0.0.1\r\n",
         [](const Config& c) { return c.Server.Port == 0 && c.Server.Host == "127.0.0.1"; }},
        {"no defaults for an existing file", "[server]\nport = 1\n",
         [](const Config& c) {
             return c.Server.Host.empty() && c.Log.Filename.empty() && !c.Log.Enable && c.Log.MaxSize == 0 &&
                    c.Secure.JwtSecret.empty();
         }},
        {"https not a boolean", "[server]\nhttps = maybe\n", [](const Config& c) { return !c.Server.Https; }},
        {"port not numeric", "[server]\nport = abc\n", [](const Config& c) { return c.Server.Port == 0; }},
        {"port with junk", "[server]\nport = 80x\n", [](const Config& c) { return c.Server.Port == 0; }},
        {"port out of range", "[server]\nport = 99999999999999999999\n",
         [](const Config& c) { return c.Server.Port == 0; }},
        {"port double sign", "[server]\nport = +-5\n", [](const Config& c) { return c.Server.Port == 0; }},
        {"port empty", "[server]\nport =\n", [](const Config& c) { return c.Server.Port == 0; }},
        {"port plus sign", "[server]\nport = +80\n", [](const Config& c) { return c.Server.Port == 80; }},
        {"negative level", "[log]\nLevel = -1\n", [](const Config& c) { return c.Log.Level == -1; }},
        {"keys are case-sensitive", "[log]\nlevel = 2\n", [](const Config& c) { return c.Log.Level == 0; }},
        {"sections are case-sensitive", "[Server]\nport = 1\n", [](const Config& c) { return c.Server.Port == 0; }},
        {"key outside a section", "port = 1\n[server]\n", [](const Config& c) { return c.Server.Port == 0; }},
        {"same key in two sections", "[database]\nhost = db\n[server]\nhost = web\n",
         [](const Config& c) { return c.Server.Host == "web" && c.Database.Host == "db"; }},
        {"repeated key: later wins", "[server]\nport = 1\nport = 2\n",
         [](const Config& c) { return c.Server.Port == 2; }},
        {"repeated section merges", "[server]\nport = 1\n[log]\n[server]\nhost = h\n",
         [](const Config& c) { return c.Server.Port == 1 && c.Server.Host == "h"; }},
    };
    for (const auto& c : cases) {
        const auto got = ParseConfig(c.ini);
        // ASSERT rather than EXPECT, because the next line dereferences the result and must not
        // run on an error.
        ASSERT_TRUE(got) << c.name << ": " << got.error().text;
        EXPECT_TRUE(c.check(*got)) << c.name;
    }
}

TEST(ParseConfig, BooleanSpellings) {
    for (const char* t : {"true", "True", "TRUE", "t", "T", "1", "yes", "YES", "on", "On"}) {
        EXPECT_TRUE(ParseConfig(std::string("[server]\nhttps = ") + t)->Server.Https) << t;
    }
    for (const char* f : {"false", "F", "0", "no", "Off"}) {
        // Starts from true so that "false" is really read, not defaulted.
        const auto c = ParseConfig(std::string("[server]\nhttps = true\nhttps = ") + f);
        EXPECT_FALSE(c->Server.Https) << f;
    }
    // These start from false, so a spelling wrongly taken as true shows up. "y" and "tru" prove
    // that a prefix of an accepted word is not enough, although the single letter "t" is accepted.
    for (const char* bad : {"2", "y", "enabled", "tru"}) {
        EXPECT_FALSE(ParseConfig(std::string("[log]\ncompress = ") + bad)->Log.Compress) << bad;
    }
}

TEST(ParseConfig, FileSyntax) {
    // Long enough to expose a reader that cuts lines at a fixed buffer size.
    const std::string longValue(100000, 'v');
    // One text mixes CRLF and LF line ends and finishes without either. Blanks and tabs are
    // trimmed around section names, keys and values, while everything after the first "=" belongs
    // to the value, including a later "=" or "#".
    const std::string ini =
        "\xEF\xBB\xBF"  // a byte order mark left by an editor
        "; comment\r\n"
        "# another = comment\r\n"
        "\r\n"
        "[ server ]\r\n"
        "\thost\t=\t  10.0.0.1  \r\n"
        "ssl_cert_pem=a=b # not a comment\r\n"
        "[secure]\n"
        "jwt_secret = " + longValue + "\n"
        "sign_key = last line without a line end";
    const auto c = ParseConfig(ini);
    ASSERT_TRUE(c) << c.error().text;
    EXPECT_EQ(c->Server.Host, "10.0.0.1");
    EXPECT_EQ(c->Server.SSLCertPem, "a=b # not a comment");
    EXPECT_EQ(c->Secure.JwtSecret, longValue);
    EXPECT_EQ(c->Secure.SignKey, "last line without a line end");
}

// Unlike a bad value, a line that is neither section, key, comment nor blank makes the whole parse
// fail.
TEST(ParseConfig, MalformedLinesAreErrorsNamingTheLine) {
    // Lines are counted from 1, and CRLF counts as one line end. In the last case the first two
    // lines are fine, and the third fails because nothing stands before its "=".
    const struct {
        std::string ini, want;
    } cases[] = {
        {"[server]\r\njunk\r\n", "line 2"},
        {"[server\n", "line 1"},
        {"[]\n", "line 1"},
        {"[server]\nport = 1\n = 5\n", "line 3"},
    };
    for (const auto& c : cases) {
        const auto got = ParseConfig(c.ini);
        ASSERT_FALSE(got) << c.ini;
        EXPECT_NE(got.error().text.find(c.want), std::string::npos) << got.error().text;
    }
}

TEST(OptionalSetting, ReadsKeysTheGeneratedFileNeverHas) {
    ASSERT_TRUE(UseConfigText("[server]\nport = 9\n[secure]\nadmin_password = s3cret\nempty =\n"));
    EXPECT_EQ(AppConf.Server.Port, 9);
    EXPECT_EQ(OptionalSetting("secure", "admin_password"), "s3cret");
    // A key that is present but empty reads the same as a missing one, so callers need to handle
    // only nullopt.
    EXPECT_EQ(OptionalSetting("secure", "empty"), std::nullopt);
    EXPECT_EQ(OptionalSetting("secure", "missing"), std::nullopt);
    // The lookup is by section and key together; the same key name under another section is not
    // found.
    EXPECT_EQ(OptionalSetting("server", "admin_password"), std::nullopt);
    // Rendering writes only the fields of Config, so an optional key, here a password, does not
    // end up in the generated text.
    EXPECT_EQ(RenderConfig(AppConf).find("admin_password"), std::string::npos);

    // A bad text changes nothing.
    EXPECT_FALSE(UseConfigText("[secure\n"));
    EXPECT_EQ(AppConf.Server.Port, 9);
    EXPECT_EQ(OptionalSetting("secure", "admin_password"), "s3cret");

    // An empty text is valid and replaces everything, which also clears the process-wide state for
    // the tests that follow.
    ASSERT_TRUE(UseConfigText(""));
    EXPECT_EQ(OptionalSetting("secure", "admin_password"), std::nullopt);
    EXPECT_EQ(AppConf, Config{});
}

// Slashes at either end are collapsed or dropped, but a double slash inside the path is refused:
// "//a/b-c_d.e~f//" becomes "/a/b-c_d.e~f", while "/a//b" is an error. A bare "/" means no prefix
// and gives the empty text.
TEST(BasePath, NormalisedToOneLeadingSlashOrRefusedNamingTheKey) {
    struct Case {
        std::string raw, want;  // want "!" for a refusal
    } cases[] = {
        {"", ""},
        {"/", ""},
        {"pellix", "/pellix"},
        {"/pellix/", "/pellix"},
        {"//a/b-c_d.e~f//", "/a/b-c_d.e~f"},
        {"/a//b", "!"},
        {"/a/../b", "!"},
        {"/./a", "!"},
        {"/a b", "!"},
        {"/a%2Fb", "!"},
        {"/a?x", "!"},
        {"/a#x", "!"},
        {"http://host/a", "!"},
        {"/a\\b", "!"},
        {"/caf\xc3\xa9", "!"},
    };
    for (const auto& c : cases) {
        const auto got = NormalizeBasePath(c.raw);
        if (c.want == "!") {
            ASSERT_FALSE(got) << c.raw;
            EXPECT_TRUE(got.error().text.starts_with("[server] base_path = ")) << got.error().text;
        } else {
            ASSERT_TRUE(got) << c.raw << ": " << got.error().text;
            EXPECT_EQ(*got, c.want) << c.raw;
        }
    }

    // The checked parse applies the same rule: the bad path is counted once as a problem.
    ConfigReport report;
    ParseConfigChecked("[server]\nbase_path = /a/../b\n", report);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_TRUE(report.notes.empty());  // a known key
    ConfigReport clean;
    ParseConfigChecked("[server]\nbase_path = /pellix/\n", clean);
    EXPECT_TRUE(clean.problems.empty());
    EXPECT_TRUE(clean.notes.empty());
}

// Commas, spaces and tabs all separate entries. Origins come back in lower case without a trailing
// slash; "*" and "none" stand alone and are refused next to an origin. A value of separators only,
// such as " , ", counts as "*".
TEST(CorsOrigins, EveryOneNoneOrAListOfOriginsOrRefusedNamingTheKey) {
    using List = std::vector<std::string>;
    struct Case {
        std::string raw;
        // An optional is needed because the empty list is itself a valid answer, the one "none"
        // gives.
        std::optional<List> want;  // nullopt for a refusal
    } cases[] = {
        {"*", List{"*"}},
        {" , ", List{"*"}},
        {"none", List{}},
        {"NONE", List{}},
        {"https://App.Example.org/", List{"https://app.example.org"}},
        {"https://a.example, http://localhost:5173\thttp://[::1]:8080",
         List{"https://a.example", "http://localhost:5173", "http://[::1]:8080"}},
        {"app.example.org", std::nullopt},
        {"ftp://app.example.org", std::nullopt},
        {"https://", std::nullopt},
        {"https://app.example.org/path", std::nullopt},
        {"https://app.example.org, *", std::nullopt},
        {"none https://app.example.org", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = NormalizeCorsOrigins(c.raw);
        if (!c.want) {
            ASSERT_FALSE(got) << c.raw;
            EXPECT_TRUE(got.error().text.starts_with("[server] cors_origins = ")) << got.error().text;
        } else {
            ASSERT_TRUE(got) << c.raw << ": " << got.error().text;
            EXPECT_EQ(*got, *c.want) << c.raw;
        }
    }

    ConfigReport report;
    ParseConfigChecked("[server]\ncors_origins = app.example.org\n", report);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_TRUE(report.notes.empty());  // a known key
}

// The WebDAV keys are known, and values that would be ignored are reported.
TEST(WebdavKeys, KnownAndCheckedByTheirValues) {
    ConfigReport clean;
    ParseConfigChecked("[webdav]\ninfinite_depth = true\nlock_timeout = 60\nmax_lock_timeout = 600\n", clean);
    EXPECT_TRUE(clean.problems.empty());
    EXPECT_TRUE(clean.notes.empty());
    ConfigReport report;
    ParseConfigChecked("[webdav]\ninfinite_depth = maybe\nlock_timeout = 0\nmax_lock_timeout = 1h\n", report);
    // One problem for each key: "maybe" is no boolean, 0 is no usable timeout, and "1h" carries a
    // unit.
    EXPECT_EQ(report.problems.size(), 3u);
    EXPECT_TRUE(report.notes.empty());
}

TEST(ResolvePath, JoinsRelativePathsToExeDirOutsideDevBuilds) {
    // ExeDir is shared by the whole process; if it were not put back, later tests would resolve
    // paths against /opt/pellix.
    const std::string saved = ExeDir;
    ExeDir = "/opt/pellix";
    EXPECT_EQ(ResolvePath("/etc/ssl/cert.pem"), "/etc/ssl/cert.pem");
    // AppVersion belongs to the build, so a given test binary runs only one of the two branches.
    // In a dev build relative paths stay as they are.
    if (AppVersion == "dev") {
        EXPECT_EQ(ResolvePath("runtime/data/veda.db"), "runtime/data/veda.db");
        EXPECT_EQ(ResolvePath("config.ini"), "config.ini");
    } else {
        EXPECT_EQ(ResolvePath("runtime/data/veda.db"), "/opt/pellix/runtime/data/veda.db");
        EXPECT_EQ(ResolvePath("config.ini"), "/opt/pellix/config.ini");
        EXPECT_EQ(ResolvePath("./a//b"), "/opt/pellix/a/b");
        // The joined path is normalised too: ".." removes the last part of /opt/pellix, and
        // "./a//b" above loses its dot and double slash.
        EXPECT_EQ(ResolvePath("../shared/key.pem"), "/opt/shared/key.pem");
    }
    ExeDir = saved;
}

}  // namespace
