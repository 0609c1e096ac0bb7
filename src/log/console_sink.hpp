#pragma once
// Standard output as a log output: one whole line per entry, flushed at once
// so the console shows start-up messages as they happen.

#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace pellix::log {

class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    ConsoleSink();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
};

}  // namespace pellix::log
