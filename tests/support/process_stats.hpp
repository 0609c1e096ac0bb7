#pragma once
// What /proc tells about a running process: its resident memory, its open
// descriptors and its threads. Header-only; every call reads /proc afresh.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace pellix::support {

// A "Name:  value" line of /proc/<pid>/status as a number (kB for sizes);
// -1 when the process or the line is gone.
inline long ProcStatus(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string key = std::string(name) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    }
    return -1;
}

inline long RssKb(pid_t pid) { return ProcStatus(pid, "VmRSS"); }

// "<pid>.<start>": the process id and its start time in clock ticks since
// boot (field 22 of /proc/<pid>/stat), which the server puts into its hidden
// upload names to tell its own and other running processes' from leftovers.
inline std::string ProcessMark(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return std::to_string(pid) + "." + field;
}

// What each descriptor of a process leads to, in descriptor order: "7 ->
// anon_inode:[eventfd]".
inline std::vector<std::string> FdTargets(pid_t pid) {
    std::map<int, std::string> byNumber;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        byNumber[std::stoi(e.path().filename().string())] = std::filesystem::read_symlink(e.path(), ec).string();
    }
    std::vector<std::string> out;
    for (auto& [n, target] : byNumber) out.push_back(std::to_string(n) + " -> " + target);
    return out;
}

// The descriptors a process holds open, leaving out those whose target
// holds except (the database's files, which its pool keeps open by design).
inline int OpenFds(pid_t pid, std::string_view except = {}) {
    int n = 0;
    for (const std::string& t : FdTargets(pid)) {
        if (except.empty() || t.find(except) == std::string::npos) ++n;
    }
    return n;
}

// The count of OpenFds once it is at most limit, or the last count after
// timeout: connections a client closed are let go when the server notices.
inline int FdsSettleAtMost(pid_t pid, int limit, std::string_view except = {},
                           std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int n = OpenFds(pid, except);
    while (n > limit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        n = OpenFds(pid, except);
    }
    return n;
}

}  // namespace pellix::support
