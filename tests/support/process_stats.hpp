#pragma once
// What /proc tells about a running process: its resident memory, its open
// descriptors and its threads. Header-only; every call reads /proc afresh.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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

// The descriptors a process holds open; -1 when it is gone.
inline int OpenFds(pid_t pid) {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec) return -1;
    int n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

// The descriptor count once it is at most limit, or the last count after
// timeout: connections a client closed are let go when the server notices.
inline int FdsSettleAtMost(pid_t pid, int limit, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int n = OpenFds(pid);
    while (n > limit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        n = OpenFds(pid);
    }
    return n;
}

}  // namespace pellix::support
