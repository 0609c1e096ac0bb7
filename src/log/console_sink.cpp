/*
 * Writes each log entry to standard output as one formatted line and flushes it, reporting a
 * failed write on standard error.
 */
#include "log/console_sink.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "log/line_format.hpp"

namespace pellix::log {

ConsoleSink::ConsoleSink() : spdlog::sinks::base_sink<std::mutex>(MakeLineFormatter()) {}

void ConsoleSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    const std::size_t written = std::fwrite(line.data(), 1, line.size(), stdout);
    if (written != line.size() || std::fflush(stdout) != 0) {
        ReportWriteError(msg.time, fmt::format("write /dev/stdout: {}", std::strerror(errno)));
        // The stream's error flag stays set until cleared, so reset it before the next entry.
        std::clearerr(stdout);
    }
}

void ConsoleSink::flush_() { std::fflush(stdout); }

}  // namespace pellix::log
