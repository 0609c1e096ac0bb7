/*
 * Runs the real server executable for a test, in a temporary directory of its own. The constructor
 * lays out the binary, certificates, input and configuration, then spawn() starts the process and
 * waits until its port accepts connections. From then on pid_ stands for the child, and reap() is
 * where its end is noticed and recorded; Running, WaitExit, Stop and the readiness wait go through
 * it. Stop ends the child and then searches its standard error for sanitizer reports. Run starts
 * further, short-lived processes beside it with files of their own.
 */
#include "support/e2e.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/build_paths.hpp"
#include "support/tls_cert.hpp"

extern char** environ;

namespace pellix::support {

namespace fs = std::filesystem;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Starts bin/pellix in bin with the given arguments and standard streams.
pid_t spawnIn(const std::string& bin, const std::vector<std::string>& args, const std::string& in,
              const std::string& out, const std::string& err) {
    std::string exe = bin + "/pellix";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child works in bin, so relative names such as runtime/logs/run.log from the
    // configuration can be found under Dir().
    posix_spawn_file_actions_addchdir_np(&actions, bin.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn wants pointers to mutable, null-terminated strings. The vector is filled
    // completely before any pointer is taken, because growing it later could move the strings.
    std::vector<std::string> owned{exe};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not as -1 with errno.
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + exe);
    return pid;
}

}  // namespace

bool CanConnect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Binding with port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, since the server has to bind the port itself.
std::uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

// Starts from a full set of defaults, lays the overrides from set over them in order, and prints
// the result as INI text with CRLF line ends. A later override of the same key wins.
std::string Pellix::RenderConfig(std::uint16_t port, bool https, const std::vector<ConfigKey>& set) {
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    std::vector<Section> sections{
        {"server",
         {{"host", "127.0.0.1"},
          {"port", std::to_string(port)},
          {"https", https ? "true" : "false"},
          {"ssl_cert_pem", "cert.pem"},
          {"ssl_key_pem", "key.pem"}}},
        {"database", {{"user", ""}, {"password", ""}, {"dbname", "runtime/data/veda.db"}, {"host", ""}, {"port", "0"}}},
        {"log",
         {{"enable", "true"},
          {"filename", "runtime/logs/run.log"},
          {"max_size", "10"},
          {"max_backups", "5"},
          {"max_age", "30"},
          {"compress", "false"},
          {"Level", "0"},
          {"stdout", "false"}}},
        {"secure", {{"jwt_secret", "e2nKaqMzpzcu8828"}, {"sign_key", "e2eOvdoCst016363"}}},
    };
    for (const auto& k : set) {
        Section* s = nullptr;
        for (auto& sec : sections) {
            if (sec.name == k.section) s = &sec;
        }
        // Adding a section may move the others in memory, so s is taken from the new element and
        // looked up afresh for each override.
        if (s == nullptr) s = &sections.emplace_back(Section{k.section, {}});
        bool replaced = false;
        for (auto& [key, value] : s->keys) {
            if (key == k.key) {
                value = k.value;
                replaced = true;
            }
        }
        if (!replaced) s->keys.emplace_back(k.key, k.value);
    }
    std::string out;
    for (const auto& sec : sections) {
        if (!out.empty()) out += "\r\n";
        out += "[" + sec.name + "]\r\n";
        // Pads keys to the longest of the section: in [server] that is ssl_cert_pem with 12
        // characters, so host gets eight spaces before " = ".
        std::size_t width = 0;
        for (const auto& kv : sec.keys) width = std::max(width, kv.first.size());
        for (const auto& [key, value] : sec.keys) {
            out += key + std::string(width - key.size(), ' ') + " = " + value + "\r\n";
        }
    }
    return out;
}

// Everything the server reads has to be on disk before spawn() at the end. A server that doesn't
// become ready raises no error here; only ready_ tells.
Pellix::Pellix(PellixOptions options) : root_("pellix-e2e"), https_(options.https), waitReady_(options.waitReady),
      ownConfig_(options.writeConfig), args_(std::move(options.args)), hasInput_(!options.input.empty()) {
    fs::path bin = root_.Path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(kPellixExecutable, bin / "pellix", fs::copy_options::overwrite_existing);
    fs::permissions(bin / "pellix", fs::perms::owner_all, fs::perm_options::add);
    const std::string configFile = options.configFile.empty() ? "bin/config.ini" : options.configFile;
    const fs::path configDir = (root_.Path() / configFile).parent_path();
    fs::create_directories(configDir);
    // A configuration file elsewhere is announced to the server with --config, placed ahead of the
    // test's own arguments and kept for Restart.
    if (!options.configFile.empty()) args_.insert(args_.begin(), {"--config", (root_.Path() / configFile).string()});
    // With a private CA the client must trust the CA's certificate; a self-signed one is its own
    // issuer, so the client trusts it directly.
    if (options.https && options.privateCa) {
        WriteCaSignedCert(configDir.string());
        trustFile_ = (configDir / "ca.pem").string();
    } else if (options.https) {
        WriteSelfSignedCert(configDir.string());
        trustFile_ = (configDir / "cert.pem").string();
    }
    if (hasInput_) root_.Write("stdin.txt", options.input);
    if (options.writeConfig) {
        port_ = FreePort();
        root_.Write(configFile, RenderConfig(port_, options.https, options.set));
    } else {
        // No configuration tells the server its port, so the clients and the readiness wait use
        // the default.
        port_ = 8888;
    }
    spawn();
}

// Also serves Restart, so it clears the outcome of the previous run first. The two logs are
// truncated on opening: Stdout() and Stderr() show the latest run only.
void Pellix::spawn() {
    fs::path bin = root_.Path() / "bin";
    exitStatus_.reset();
    signalled_ = false;
    std::string out = root_ / "stdout.log";
    std::string err = root_ / "stderr.log";
    // Without input the child reads end-of-file at once instead of sharing the test's standard
    // input.
    std::string in = hasInput_ ? root_ / "stdin.txt" : "/dev/null";
    pid_ = spawnIn(bin.string(), args_, in, out, err);

    if (waitReady_) ready_ = waitUntilReady(30000);
}

// A nonzero port changes only where the clients and the readiness wait look. The configuration
// isn't rewritten, so the caller must have changed it to match.
void Pellix::Restart(std::uint16_t port) {
    Stop();
    if (port != 0) port_ = port;
    spawn();
}

Pellix::~Pellix() { Stop(); }

std::string Pellix::Dir() const { return (root_.Path() / "bin").string(); }

std::string Pellix::ReadFile(std::string_view relative) const { return root_.Read("bin/" + std::string(relative)); }

void Pellix::WriteFile(std::string_view relative, std::string_view content) const {
    root_.Write("bin/" + std::string(relative), content);
}

bool Pellix::FileExists(std::string_view relative) const {
    return fs::exists(root_.Path() / "bin" / relative);
}

std::string Pellix::BaseUrl() const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

HttpClient Pellix::Client() const { return HttpClient(BaseUrl(), https_ ? trustFile_ : ""); }

std::string Pellix::Stdout() const { return root_.Read("stdout.log"); }
std::string Pellix::Stderr() const { return root_.Read("stderr.log"); }

// True means no child is left, whether it ended now or earlier. A normal exit stores its code;
// death by a signal leaves exitStatus_ empty and sets signalled_. Clearing pid_ keeps later calls
// from signalling a process that has since been given the same number.
bool Pellix::reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r != pid_) return false;
    if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signalled_ = true;
    pid_ = -1;
    ready_ = false;
    return true;
}

bool Pellix::Running() { return !reap(false); }

bool Pellix::waitUntilReady(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that dies while starting ends the wait at once instead of using up the whole
        // timeout.
        if (reap(false)) return false;
        // Without our config.ini the port is the default one, which another
        // process may hold: only a written file tells that ours got that far.
        if (!ownConfig_ && !FileExists("config.ini")) {
            sleepMs(20);
            continue;
        }
        if (CanConnect(port_)) return true;
        sleepMs(20);
    }
    return false;
}

// An empty result means either that the time ran out or that a signal ended the process; Running()
// tells them apart. If the child was reaped before, its stored code is returned at once.
std::optional<int> Pellix::WaitExit(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        sleepMs(20);
    }
    return exitStatus_;
}

void Pellix::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

// The counter gives each call its own files (run1.in, run1.out, run1.err), so neither the server's
// logs nor earlier runs are overwritten.
RunResult Pellix::Run(const std::vector<std::string>& args, std::string_view input, int timeoutMs) const {
    const std::string tag = "run" + std::to_string(++runs_);
    root_.Write(tag + ".in", input);
    pid_t pid = spawnIn(Dir(), args, root_ / (tag + ".in"), root_ / (tag + ".out"), root_ / (tag + ".err"));
    RunResult result;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // Marks the timeout, so result.status keeps its initial value while the output written
            // so far is still returned.
            status = -1;
            break;
        }
        sleepMs(20);
    }
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = root_.Read(tag + ".out");
    result.err = root_.Read(tag + ".err");
    return result;
}

void Pellix::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Up to 250 polls of 20 ms give the server about five seconds to shut down before it is
    // killed.
    for (int i = 0; i < 250 && !reap(false); ++i) sleepMs(20);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    // Has to come after the child is reaped, because leak reports are written only as the process
    // exits.
    failOnSanitizerReport();
}

// A sanitizer build's server writes its reports (leaks found at exit
// included) to its standard error, which nobody else reads; a report there
// fails the test that ran the server.
void Pellix::failOnSanitizerReport() const {
    const std::string err = Stderr();
    for (std::string_view marker :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer"}) {
        const auto at = err.find(marker);
        if (at == std::string::npos) continue;
        // Quotes from 200 characters before the marker, 6000 at most. With the marker at 50 it
        // starts at 0, as the unsigned subtraction would wrap around.
        ADD_FAILURE() << "the server reported:\n" << err.substr(at > 200 ? at - 200 : 0, 6000);
        return;
    }
}

}  // namespace pellix::support
