#pragma once
// The one line format every output shares:
// "[2024-04-07 13:05:09]\t[INFO]\tmessage" plus "\t{fields}" for structured
// entries, ended by a line feed.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/formatter.h>

#include "log/log.hpp"

namespace pellix::log {

std::unique_ptr<spdlog::formatter> MakeLineFormatter();

// "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view LevelWord(spdlog::level::level_enum level);

// The Level setting as a threshold: -1 debug, 1 warn, 2 error, else info.
spdlog::level::level_enum LevelFromSetting(std::int64_t level);

// Fields as one JSON object with ", " and ": " separators, members in order.
std::string FieldsJson(const Fields& fields);

// Reports on standard error that an entry taken at `when` could not be
// written; the caller drops the entry for that output and carries on.
void ReportWriteError(std::chrono::system_clock::time_point when, std::string_view what);

}  // namespace pellix::log
