#pragma once
// The three process-wide logging handles, all with one line format:
// "[2024-04-07 13:05:09]\t[INFO]\tmessage[\t{fields}]".
//   FieldLogger: structured entries (recovery from handler failures)
//   Sugar:       formatted entries (request log, engines, caches, ...)
//   ConsoleSugar: formatted entries that always reach the console
// Templates use fmt syntax; outside text is always passed as an argument.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include "util/json.hpp"

namespace pellix::log {

struct Settings {
    bool enable = false;
    std::string filename;
    std::int64_t maxSize = 0;     // megabytes; 0 means 100
    std::int64_t maxBackups = 0;  // 0 keeps all
    std::int64_t maxAge = 0;      // days; 0 keeps all ages
    bool compress = false;
    std::int64_t level = 0;       // -1 debug, 0 info, 1 warn, 2 error; others info
    bool toStdout = false;
    // The access log's file ([log] access_log); empty: none. Rotated with
    // the limits above, whether the log file itself is on or not.
    std::string accessLog;
};

// Gives the handles their outputs and threshold; called once at start-up,
// before other threads log. Before it, entries are discarded. The handle
// objects themselves stay the same, so references to them stay valid.
void InitCore(const Settings& settings);

spdlog::logger& Sugar();
spdlog::logger& ConsoleSugar();

using Fields = std::vector<std::pair<std::string, util::Json>>;
// FieldLogger: one error-level entry with named fields.
void FieldError(std::string_view message, const Fields& fields);

// Go-style duration text: "850µs", "1.5ms", "1m30.5s".
std::string FormatDuration(std::chrono::nanoseconds d);
// A text in double quotes with Go escapes (%#v of a string).
std::string QuoteGo(std::string_view s);

}  // namespace pellix::log
