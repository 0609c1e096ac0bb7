#pragma once
// One server per suite with the mirror directory "mnt" also mounted at "/",
// so what WebDAV writes shows in what it reads; and the calls the WebDAV
// suites make.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/api_e2e.hpp"

namespace pellix::e2e {

namespace fs = std::filesystem;

class DavE2E : public ApiE2E {
protected:
    // Whole-subtree PROPFINDs are on here, as the suites that walk trees
    // need; DavFiniteDepth tests the default.
    static void SetUpTestSuite() { SetUpDavSuite({{"webdav", "infinite_depth", "true"}}); }
    static void SetUpDavSuite(std::vector<support::ConfigKey> more) {
        ApiE2E::SetUpTestSuiteWith(std::move(more));
        mnt_ = server_->Dir() + "/mnt";
        fs::create_directories(mnt_);
        mountLocal("/", mnt_);
    }

    // Every test starts from an empty mirror directory.
    void SetUp() override {
        for (const auto& e : fs::directory_iterator(mnt_)) fs::remove_all(e.path());
    }

    static support::HttpResponse dav(const std::string& method, const std::string& path,
                                     support::HeaderList headers = {}, const std::string& body = "",
                                     const std::string& user = "admin", const std::string& password = kAdminPassword) {
        if (!user.empty()) headers.emplace_back("Authorization", basic(user, password));
        return server_->Client().Do({.method = method, .path = path, .headers = headers, .body = body});
    }

    static std::string basic(const std::string& user, const std::string& password) {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::string in = user + ":" + password;
        std::string out;
        for (std::size_t i = 0; i < in.size(); i += 3) {
            unsigned v = static_cast<unsigned char>(in[i]) << 16;
            if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
            if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
            out += kAlphabet[v >> 18 & 63];
            out += kAlphabet[v >> 12 & 63];
            out += i + 1 < in.size() ? kAlphabet[v >> 6 & 63] : '=';
            out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
        }
        return "Basic " + out;
    }

    // A file of the mirror directory, modified at the given instant.
    static void writeFile(const std::string& rel, const std::string& content, std::time_t modified = 0) {
        fs::path p = fs::path(mnt_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        if (modified != 0) {
            struct timespec times[2] = {{modified, 0}, {modified, 0}};
            ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        }
    }
    static std::string readFile(const std::string& rel) {
        std::ifstream in(fs::path(mnt_) / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string& rel) { return fs::exists(fs::path(mnt_) / rel); }

    static inline std::string mnt_;
};

struct ShellRun {
    int status = -1;
    std::string output;
};

// Runs a shell command in dir (real clients such as litmus, rclone,
// cadaver); its exit status and everything it printed.
inline ShellRun shell(const std::string& dir, const std::string& command) {
    ShellRun r;
    std::string full = "cd '" + dir + "' && " + command + " 2>&1";
    FILE* p = ::popen(full.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The threads of a process, as /proc lists them, less the kernel's io_uring
// workers ("iou-wrk-..."): a thread that lists folders keeps one for its
// life, which waits on the disk, never on a client.
inline int threadsOf(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!comm || !std::getline(comm, name)) continue;  // ended meanwhile
        if (!name.starts_with("iou-wrk-")) ++n;
    }
    return ec ? -1 : n;
}

// The thread count of a process once it is below limit, or the last count
// after 8 s: threads a burst of requests added leave after 5 s idle, while a
// thread that waits on a client never does.
inline int threadsSettleBelow(pid_t pid, int limit) {
    int n = threadsOf(pid);
    for (int i = 0; i < 80 && n >= limit; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        n = threadsOf(pid);
    }
    return n;
}

// The body of a LOCK asking for an exclusive write lock.
inline constexpr const char* kLockBody =
    R"(<?xml version="1.0" encoding="utf-8"?><D:lockinfo xmlns:D="DAV:"><D:lockscope><D:exclusive/></D:lockscope>)"
    R"(<D:locktype><D:write/></D:locktype><D:owner>tester</D:owner></D:lockinfo>)";

inline constexpr std::time_t kNewYear2024 = 1704067200;  // 2024-01-01T00:00:00Z

}  // namespace pellix::e2e
