// What an administrator meets running the executable: the command line, the
// start-up lines, stopping on a signal, a failed start, a config file kept
// elsewhere, checking the configuration and resetting the administrator's
// password.

#include <signal.h>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/e2e.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace pellix {
namespace {

using nlohmann::json;
using support::Pellix;
using support::PellixOptions;

constexpr const char* kInitialPassword = "135790";

// Runs the executable with arguments that make it exit by itself.
struct Ended {
    std::optional<int> status;
    std::string out, err;
    bool wroteConfig = false;
};

Ended runAlone(std::vector<std::string> args) {
    Pellix p(PellixOptions{.writeConfig = false, .waitReady = false, .args = std::move(args)});
    Ended e;
    e.status = p.WaitExit();
    e.out = p.Stdout();
    e.err = p.Stderr();
    e.wroteConfig = p.FileExists("config.ini");
    return e;
}

json login(const Pellix& server, const std::string& password) {
    auto r = server.Client().Post("/admin/login", json{{"username", "admin"}, {"password", password}}.dump());
    return json::parse(r.body, nullptr, false);
}

// The start-up lines follow the opening of the port, so they may come a
// moment after the harness finds it open.
std::string waitForOutput(const Pellix& server, const std::string& text) {
    std::string out;
    for (int i = 0; i < 250; ++i) {
        out = server.Stdout();
        if (out.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
}

int menuCode(const Pellix& server, const std::string& token) {
    auto r = server.Client().Get("/admin/menu", {{"Authorization", token}});
    return json::parse(r.body, nullptr, false).value("code", -1);
}

TEST(Operations, CommandLine) {
    const Ended help = runAlone({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: pellix")) << help.out;
    for (const char* option : {"--config PATH", "--check-config", "--reset-admin-password", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }

    const Ended version = runAlone({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("Pellix (1\\.0\\.1|dev) \\(commit [0-9a-f]{40}(-dirty)?\\)\n")))
        << version.out;

    // Nothing the program does not understand starts a server or writes a
    // file; each is named, then the usage follows.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } refused[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"-x"}, "unknown option \"-x\""},
        {{"--help", "--bogus"}, "unknown option \"--bogus\""},
        {{"serve"}, "unexpected argument \"serve\""},
        {{"--config"}, "--config needs a path"},
        {{"--config="}, "--config needs a path"},
        {{"--config", "a.ini", "--config", "b.ini"}, "--config given twice"},
        {{"--check-config", "--reset-admin-password"}, "--check-config and --reset-admin-password cannot be combined"},
        {{"--\x1b[31m"}, "unknown option \"--\\x1b[31m\""},
    };
    for (const auto& c : refused) {
        const Ended e = runAlone(c.args);
        EXPECT_EQ(e.status, 2) << c.error;
        EXPECT_TRUE(e.err.starts_with("pellix: " + c.error + "\n\nUsage: pellix")) << e.err;
        EXPECT_EQ(e.out, "") << c.error;
        EXPECT_FALSE(e.wroteConfig) << c.error;
    }
}

TEST(Operations, StartupLinesThenAGracefulStopOnEachSignal) {
    Pellix server(PellixOptions{.set = {{"secure", "admin_password", kInitialPassword}}});
    ASSERT_TRUE(server.Ready()) << server.Stdout() << server.Stderr();
    const std::string address = "http://127.0.0.1:" + std::to_string(server.Port());
    std::string out = waitForOutput(server, "at once");
    EXPECT_NE(out.find("open " + address + "/ in a browser"), std::string::npos) << out;
    EXPECT_NE(out.find("first start: sign in as \"admin\" at " + address +
                       "/@admin/login with the initial password and change it at once"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(kInitialPassword), std::string::npos) << "the password must not be shown";
    EXPECT_EQ(out.find("initial password"), out.rfind("initial password")) << "said once: " << out;
    // The lines come once the port is open, after the listening line.
    EXPECT_LT(out.find("start http server listening"), out.find("open " + address)) << out;
    ASSERT_EQ(login(server, kInitialPassword).value("code", -1), 0);

    for (int sig : {SIGTERM, SIGINT}) {
        const std::string name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
        server.Signal(sig);
        EXPECT_EQ(server.WaitExit(), 0) << name;
        EXPECT_NE(server.ReadFile("runtime/logs/run.log").find("[INFO]\tstopped on " + name), std::string::npos)
            << name;
        // The last connection's close folds the write-ahead log back into
        // the database file and removes it.
        EXPECT_FALSE(server.FileExists("runtime/data/veda.db-wal")) << name;

        server.Restart();
        ASSERT_TRUE(server.Ready()) << server.Stderr();
        out = waitForOutput(server, "in a browser");
        EXPECT_NE(out.find("open " + address + "/ in a browser"), std::string::npos) << out;
        EXPECT_EQ(out.find("first start"), std::string::npos) << "only the very first start says so: " << out;
    }
}

TEST(Operations, FailedStartsEndWithAFailureStatus) {
    const struct {
        std::string port;
        std::string shown;
    } badPorts[] = {{"eighty", "eighty"}, {"70000", "70000"}, {"-1", "-1"}, {"80x", "80x"}};
    for (const auto& c : badPorts) {
        Pellix server(PellixOptions{.set = {{"server", "port", c.port}}});
        EXPECT_FALSE(server.Ready()) << c.port;
        EXPECT_EQ(server.WaitExit(), 1) << c.port;
        EXPECT_NE(server.Stderr().find("[server] port = \"" + c.shown + "\": not a number from 0 to 65535"),
                  std::string::npos)
            << server.Stderr();
    }
}

TEST(Operations, ConfigElsewhereTakesRelativePathsFromItsFolder) {
    Pellix server(PellixOptions{.https = true, .configFile = "etc/site.ini"});
    ASSERT_TRUE(server.Ready()) << server.Stdout() << server.Stderr();
    EXPECT_EQ(server.Client().Get("/").status, 200);  // the certificate beside site.ini
    EXPECT_TRUE(server.FileExists("../etc/runtime/data/veda.db"));
    EXPECT_NE(server.ReadFile("../etc/runtime/logs/run.log").find("start https server listening"), std::string::npos);
    EXPECT_FALSE(server.FileExists("config.ini"));
    EXPECT_FALSE(server.FileExists("runtime"));

    // A check of a named file that is not there reports it and writes
    // nothing (a start would write it with the defaults).
    const std::string fresh = server.Dir() + "/../fresh/pellix.ini";
    std::filesystem::create_directories(server.Dir() + "/../fresh");
    const auto checked = server.Run({"--config", fresh, "--check-config"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("no such file"), std::string::npos) << checked.out;
    EXPECT_FALSE(server.FileExists("../fresh/pellix.ini")) << "a check writes nothing";
}

TEST(Operations, CheckConfigReportsEveryProblem) {
    Pellix server(PellixOptions{.set = {{"server", "typo_key", "1"}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();

    auto good = server.Run({"--check-config"});
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_NE(good.out.find("the configuration is usable"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("note: [server] typo_key is not a setting of this version"), std::string::npos)
        << good.out;

    server.WriteFile("other.ini",
                     "[server]\r\nhost = ::\r\nport = 99999\r\nhttps = yes please\r\nssl_cert_pem = none.pem\r\n"
                     "this line is not ini\r\n"
                     "[log]\r\nenable = true\r\nfilename = config.ini/run.log\r\nmax_size = ten\r\n"
                     "access_log = config.ini/access.log\r\n"
                     "[secure]\r\njwt_secret = \r\nsign_key = k\r\n");
    auto bad = server.Run({"--config", "other.ini", "--check-config"});
    EXPECT_EQ(bad.status, 1);
    for (const char* problem : {
             "problem: line 6: expected \"key = value\"",
             "problem: [server] port = \"99999\": not a number from 0 to 65535",
             "problem: [server] https = \"yes please\": not true or false",
             "problem: [log] max_size = \"ten\": not an integer",
             "problem: [server] host: an IPv6 address needs brackets, as in [::]",
             "problem: [database] dbname: empty",
             "problem: [log] filename: ",
             "problem: [log] access_log: ",
             "problem: [secure] jwt_secret: empty",
             "9 problems found"}) {
        // https stays off ("yes please" is no boolean), so the missing
        // certificate is no problem of this file.
        EXPECT_NE(bad.out.find(problem), std::string::npos) << problem << "\n" << bad.out;
    }
    EXPECT_EQ(bad.out.find("none.pem"), std::string::npos) << bad.out;

    server.WriteFile("tls.ini", "[server]\r\nhttps = true\r\nssl_cert_pem = none.pem\r\n[database]\r\ndbname = x.db\r\n"
                                "[secure]\r\njwt_secret = j\r\nsign_key = k\r\n");
    auto tls = server.Run({"--config", "tls.ini", "--check-config"});
    EXPECT_EQ(tls.status, 1);
    EXPECT_NE(tls.out.find("none.pem: no such file or directory"), std::string::npos) << tls.out;
    EXPECT_FALSE(server.FileExists("x.db")) << "a check writes nothing";
}

TEST(Operations, ResetAdminPasswordEndsTheOldSignIns) {
    Pellix server(PellixOptions{.set = {{"secure", "admin_password", kInitialPassword}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const std::string oldToken = login(server, kInitialPassword)["data"].value("token", "");
    ASSERT_EQ(menuCode(server, oldToken), 0);

    // Given on standard input, beside the running server.
    auto given = server.Run({"--reset-admin-password"}, "n3w pass word\n");
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out.find("n3w pass word"), std::string::npos) << "a given password is not echoed";
    EXPECT_EQ(menuCode(server, oldToken), 401);
    EXPECT_EQ(login(server, kInitialPassword).value("code", -1), 400);
    EXPECT_EQ(login(server, "n3w pass word").value("code", -1), 0);
    EXPECT_EQ(server.ReadFile("runtime/logs/run.log").find("n3w pass word"), std::string::npos);

    // None given: a random one, printed once.
    auto made = server.Run({"--reset-admin-password"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(made.out, m, std::regex("new password for \"admin\": ([A-Za-z0-9]{16})\n")))
        << made.out;
    EXPECT_EQ(login(server, m[1].str()).value("code", -1), 0);

    // Refused input changes nothing.
    for (const std::string& input : {std::string("bad\x01word\n"), std::string(2000, 'p')}) {
        auto refused = server.Run({"--reset-admin-password"}, input);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.starts_with("pellix: the password ")) << refused.err;
    }
    EXPECT_EQ(login(server, m[1].str()).value("code", -1), 0);

    // A config file that is not there is a mistake to report, not a new
    // installation to make.
    auto wrongPath = server.Run({"--config", "nowhere.ini", "--reset-admin-password"});
    EXPECT_EQ(wrongPath.status, 1);
    EXPECT_NE(wrongPath.err.find("nowhere.ini: no such file"), std::string::npos) << wrongPath.err;
    EXPECT_FALSE(server.FileExists("nowhere.ini"));
}

// The lines of the access log once it holds at least count of them: each is
// written when its answer has left, a moment after the client has it.
std::vector<std::string> accessLines(const Pellix& server, std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 250 && lines.size() < count; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines.clear();
        std::istringstream in(server.ReadFile("logs/access.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

// Mounts root at /disk as the administrator and gives the download address
// of one of its files, without the server's origin.
std::string downloadPath(const Pellix& server, const std::filesystem::path& root, const std::string& name) {
    const std::string admin = login(server, kInitialPassword)["data"].value("token", "");
    auto mount = server.Client().Post(
        "/admin/storage/mount",
        json{{"mount_path", "/disk"}, {"engine", "native"}, {"extra", json{{"root_path", root.string()}}.dump()}}
            .dump(),
        "application/json", {{"Authorization", admin}});
    EXPECT_EQ(json::parse(mount.body, nullptr, false).value("code", -1), 0) << mount.body;
    auto got = server.Client().Post("/file/get", json{{"rpath", "/disk/" + name}, {"password", ""}}.dump(),
                                    "application/json", {{"Authorization", admin}});
    const std::string url = json::parse(got.body, nullptr, false)["data"].value("raw_url", "");
    return url.substr(std::min(url.size(), server.BaseUrl().size()));
}

TEST(Operations, AccessLogInTheCombinedFormat) {
    Pellix server(PellixOptions{.set = {{"secure", "admin_password", kInitialPassword},
                                        {"log", "access_log", "logs/access.log"}}});
    ASSERT_TRUE(server.Ready()) << server.Stderr();
    const auto checked = server.Run({"--check-config"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out.find("access_log"), std::string::npos) << "a setting it knows: " << checked.out;

    support::TempDir root;
    root.Write("a.txt", "twelve bytes");
    const std::string link = downloadPath(server, root.Path(), "a.txt");  // signs in, mounts, gets
    ASSERT_NE(link.find("?sig="), std::string::npos) << link;
    const std::string sig = link.substr(link.find("?sig=") + 5);

    auto client = server.Client();
    const support::HeaderList from = {{"X-Real-IP", "198.51.100.23"}, {"User-Agent", "fail2ban-probe/1.0"}};
    auto refused = client.Post("/admin/login", R"({"username":"admin","password":"not-it"})", "application/json", from);
    EXPECT_EQ(json::parse(refused.body).value("code", -1), 400);
    auto download = client.Get(link, {{"Referer", "http://files.example/disk"}, {"User-Agent", "ev\"il\" 200 1 \"x"}});
    EXPECT_EQ(download.body, "twelve bytes");
    // A WebDAV client's first request meets the challenge; a wrong password
    // is refused with a text.
    auto challenge = client.Get("/dav/", {{"User-Agent", "cadaver/0.24"}});
    EXPECT_EQ(challenge.status, 401);
    const std::string wrong = "Basic " + util::EncodeBase64("admin:wrong", util::Base64::Standard);
    auto davRefused = client.Get("/dav/", {{"User-Agent", "cadaver/0.24"}, {"Authorization", wrong}});
    EXPECT_EQ(davRefused.status, 401);

    const std::vector<std::string> lines = accessLines(server, 7);
    ASSERT_EQ(lines.size(), 7u) << server.ReadFile("logs/access.log");
    const std::string time = R"(\[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\])";
    const std::string expected[] = {
        // The sign-in that succeeded names its account; the mount and the get
        // carry its token.
        R"(127\.0\.0\.1 - admin )" + time + R"( "POST /admin/login HTTP/1\.1" 200 \d+ "-" "-")",
        R"(127\.0\.0\.1 - admin )" + time + R"( "POST /admin/storage/mount HTTP/1\.1" 200 \d+ "-" "-")",
        R"(127\.0\.0\.1 - admin )" + time + R"( "POST /file/get HTTP/1\.1" 200 \d+ "-" "-")",
        // A failed one names nobody, from the address the proxy gave.
        R"(198\.51\.100\.23 - - )" + time + R"( "POST /admin/login HTTP/1\.1" 200 \d+ "-" "fail2ban-probe/1\.0")",
        // The link's signature is not recorded; the bytes are the file's.
        R"(127\.0\.0\.1 - - )" + time +
            R"( "GET /fd/disk/a\.txt\?sig=- HTTP/1\.1" 200 12 "http://files\.example/disk" "ev\\"il\\" 200 1 \\"x")",
        // Told apart by the body: none for the challenge.
        R"(127\.0\.0\.1 - - )" + time + R"( "GET /dav/ HTTP/1\.1" 401 - "-" "cadaver/0\.24")",
        R"(127\.0\.0\.1 - - )" + time + R"( "GET /dav/ HTTP/1\.1" 401 \d+ "-" "cadaver/0\.24")",
    };
    // Lines come in the order the answers ended, which separate connections
    // need not keep.
    for (const std::string& want : expected) {
        const std::regex line(want);
        EXPECT_EQ(std::ranges::count_if(lines, [&](const std::string& l) { return std::regex_match(l, line); }), 1)
            << want << "\n" << server.ReadFile("logs/access.log");
    }

    const std::string log = server.ReadFile("logs/access.log");
    for (const std::string& secret : {std::string("not-it"), std::string(kInitialPassword), sig, wrong.substr(6)})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // The request log keeps its own line beside it.
    EXPECT_NE(server.ReadFile("runtime/logs/run.log").find("| GET      \"/fd/disk/a.txt\""), std::string::npos);
}

// A download that is still being sent when a stop is asked for.
class SlowDownload {
public:
    SlowDownload(const Pellix& server, std::size_t size) {
        root_.Write("big.bin", "");
        std::filesystem::resize_file(root_.Path() / "big.bin", size);
        const std::string path = downloadPath(server, root_.Path(), "big.bin");

        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 16 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server.Port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        EXPECT_EQ(::send(fd_, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        Read(4096);  // the answer has begun
    }
    ~SlowDownload() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Reads up to limit more bytes; fewer when the connection ends.
    std::size_t Read(std::size_t limit) {
        char buf[65536];
        std::size_t got = 0;
        while (got < limit) {
            const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, limit - got), 0);
            if (n <= 0) break;
            if (received_.size() < 256) received_.append(buf, std::min<std::size_t>(n, 256 - received_.size()));
            got += static_cast<std::size_t>(n);
        }
        total_ += got;
        return got;
    }
    std::size_t Total() const { return total_; }
    const std::string& Start() const { return received_; }

private:
    support::TempDir root_;
    int fd_ = -1;
    std::size_t total_ = 0;
    std::string received_;  // the first bytes, for the status line
};

TEST(Operations, AStopLetsAnswersInFlightFinishAndASecondSignalEndsAtOnce) {
    constexpr std::size_t kSize = 32 << 20;
    {
        Pellix server(PellixOptions{.set = {{"secure", "admin_password", kInitialPassword}}});
        ASSERT_TRUE(server.Ready()) << server.Stderr();
        SlowDownload download(server, kSize);
        ASSERT_TRUE(download.Start().starts_with("HTTP/1.1 200")) << download.Start();
        server.Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(server.Running()) << "still sending";
        download.Read(kSize * 2);
        EXPECT_GT(download.Total(), kSize) << "the whole file, after its head";
        EXPECT_EQ(server.WaitExit(), 0);
    }
    {
        Pellix server(PellixOptions{.set = {{"secure", "admin_password", kInitialPassword}}});
        ASSERT_TRUE(server.Ready()) << server.Stderr();
        SlowDownload download(server, kSize);
        server.Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.Signal(SIGTERM);
        // Only the second signal's way out ends with this status.
        EXPECT_EQ(server.WaitExit(), 128 + SIGTERM);
        EXPECT_NE(server.Stdout().find("SIGTERM again: stopping at once"), std::string::npos) << server.Stdout();
    }
}

}  // namespace
}  // namespace pellix
