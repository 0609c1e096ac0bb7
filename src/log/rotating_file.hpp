#pragma once
// The log file. Opened at the first entry, in append mode, its directory
// created when missing. When an entry would take it past its size limit it is
// renamed to "<name>-<UTC time of rotation>.<ext>" (app.log becomes
// app-2024-04-07T11-22-33.123.log) and a fresh file is started; rotated
// copies are then pruned by count and age and optionally gzipped.
//
// Entries are written under the sink's lock; pruning and compressing run on
// a thread of the sink's own, outside that lock, so no entry waits for them.
// flush() waits until that work is done.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <spdlog/sinks/base_sink.h>

#include "util/unique_fd.hpp"

namespace pellix::log {

struct RotationLimits {
    std::uint64_t maxBytes = 100ull << 20;
    std::int64_t maxBackups = 0;  // rotated files kept; 0 or less keeps all
    std::int64_t maxAgeDays = 0;  // 0 or less keeps every age
    bool compress = false;
};

// max_size in megabytes as a byte limit; 0 (and, since no file can be kept
// under it, anything negative) means 100 MB.
std::uint64_t MaxBytesFromMegabytes(std::int64_t megabytes);

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    RotatingFileSink(std::string path, RotationLimits limits);
    ~RotatingFileSink() override;  // finishes the housekeeping under way

    // The rotated name of path for a rotation at unixMillis (UTC).
    static std::string BackupName(const std::string& path, std::int64_t unixMillis);
    // The rotation time encoded in a rotated name of path (".gz" allowed);
    // empty when name is not one of path's rotated files.
    static std::optional<std::int64_t> BackupTime(const std::string& path, const std::string& name);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    bool openFile(std::chrono::system_clock::time_point when);
    void rotate(std::chrono::system_clock::time_point when);
    void pruneBackups(std::chrono::system_clock::time_point when) const;
    void requestHousekeeping(std::chrono::system_clock::time_point when);
    void housekeepingLoop();

    const std::string path_;
    const RotationLimits limits_;
    // Guarded by the sink's lock.
    util::UniqueFd fd_;
    std::uint64_t size_ = 0;
    std::int64_t lastRotationMillis_ = 0;

    // The housekeeping thread, started at the first rotation; several
    // requests while it works make one more pass.
    std::mutex hkMu_;
    std::condition_variable hkCv_;
    bool hkPending_ = false;
    bool hkBusy_ = false;
    bool hkStopping_ = false;
    std::chrono::system_clock::time_point hkWhen_;
    std::thread hkThread_;
};

}  // namespace pellix::log
