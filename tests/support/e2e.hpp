#pragma once
// The end-to-end harness: the real pellix executable, copied into a fresh
// directory with its own config.ini, started as a child process and talked
// to over loopback.
//
//   support::Pellix server;                           // http on a free port
//   auto r = server.Client().Get("/preference");
//
//   support::Pellix tls({.https = true});             // https, generated cert
//   support::Pellix custom({.set = {{"log", "Level", "-1"}}});
//
//   support::Pellix bare({.writeConfig = false});     // writes its own config.ini
//   std::string ini = bare.ReadFile("config.ini");
//
//   support::Pellix elsewhere({.configFile = "etc/site.ini"});  // --config
//   auto reset = server.Run({"--reset-admin-password"}, "n3w-password\n");

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace pellix::support {

struct ConfigKey {
    std::string section;
    std::string key;
    std::string value;
};

struct PellixOptions {
    bool https = false;              // serve HTTPS with a certificate made for the test
    bool privateCa = false;          // with https: a certificate issued by a CA of its own (ca.pem)
    std::vector<ConfigKey> set;      // values replacing the harness defaults, or extra keys
    bool writeConfig = true;         // false: start without config.ini
    bool waitReady = true;           // wait until the port answers (or the process ends)
    std::vector<std::string> args;   // command-line arguments
    // Relative to the test's directory: the harness writes its config file
    // there (with the certificate beside it) and passes "--config" with it.
    std::string configFile;
    std::string input;               // standard input; empty: /dev/null
};

// What a run of the executable that ended by itself left.
struct RunResult {
    std::optional<int> status;  // nullopt: ended by a signal or timed out
    std::string out;
    std::string err;
};

class Pellix {
public:
    explicit Pellix(PellixOptions options = {});
    ~Pellix();
    Pellix(const Pellix&) = delete;
    Pellix& operator=(const Pellix&) = delete;

    // The directory holding the executable (and config.ini, runtime/, ...).
    std::string Dir() const;
    std::string ReadFile(std::string_view relative) const;
    void WriteFile(std::string_view relative, std::string_view content) const;
    bool FileExists(std::string_view relative) const;

    std::uint16_t Port() const { return port_; }
    std::string BaseUrl() const;
    // A new client for this server (trusting its certificate under https).
    HttpClient Client() const;

    // The running process (for reading /proc); -1 when none.
    pid_t Pid() const { return pid_; }
    // True while the process runs and its port answers.
    bool Ready() const { return ready_; }
    bool Running();
    // Waits for the process to end by itself; its exit status, or nullopt
    // when it was ended by a signal or did not end within the time.
    std::optional<int> WaitExit(int timeoutMs = 10000);
    // SIGTERM, then SIGKILL if it lingers.
    void Stop();
    // Sends a signal and returns at once.
    void Signal(int signal);
    // Runs the executable once more in the same directory with these
    // arguments and standard input, and waits for it to end.
    RunResult Run(const std::vector<std::string>& args, std::string_view input = "", int timeoutMs = 30000) const;
    // Stops the process and starts it again in the same directory; a
    // non-zero port tells the harness where the new process listens.
    void Restart(std::uint16_t port = 0);

    // Everything the process wrote so far.
    std::string Stdout() const;
    std::string Stderr() const;

    // The config.ini the harness writes for the given port and options.
    static std::string RenderConfig(std::uint16_t port, bool https, const std::vector<ConfigKey>& set);

private:
    void spawn();
    bool waitUntilReady(int timeoutMs);
    bool reap(bool block);
    void failOnSanitizerReport() const;

    TempDir root_;
    std::uint16_t port_ = 0;
    bool https_ = false;
    bool waitReady_ = true;
    bool ownConfig_ = true;
    std::vector<std::string> args_;
    bool hasInput_ = false;
    mutable int runs_ = 0;  // names the files of each Run
    std::string trustFile_;  // the https client's trust anchor, beside the config file
    pid_t pid_ = -1;
    bool ready_ = false;
    std::optional<int> exitStatus_;
    bool signalled_ = false;
};

// A loopback port that was free a moment ago.
std::uint16_t FreePort();
// Whether something accepts connections on that loopback port.
bool CanConnect(std::uint16_t port);

// A fixture whose tests share one server for the whole suite; the fixture
// gives the server's options in a public static Options().
template <class Fixture>
class SharedServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<Pellix>(Fixture::Options());
        ASSERT_TRUE(server_->Ready()) << server_->Stderr();
    }
    static void TearDownTestSuite() { server_.reset(); }

    static inline std::unique_ptr<Pellix> server_;
};

}  // namespace pellix::support
