/*
 * Connects three process-wide spdlog loggers to a shared console sink and, when enabled, one
 * rotating file sink. A logger is built without outputs on first use; InitCore later fills in its
 * sinks and threshold in place. Two loggers are handed straight to callers, while the field logger
 * stays private behind FieldError, which joins message and fields into one text before logging.
 * The access log is set up separately from the same rotation limits.
 */
#include "log/log.hpp"

#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "conf/conf.hpp"
#include "log/access_log.hpp"
#include "log/console_sink.hpp"
#include "log/line_format.hpp"
#include "log/rotating_file.hpp"

namespace pellix::log {
namespace {

// The handles are never destroyed: request threads may still be logging while
// the process exits.
spdlog::logger& makeHandle(const char* name) {
    auto* logger = new spdlog::logger(name);
    // Until InitCore gives them outputs the handles discard every entry.
    logger->set_level(spdlog::level::info);
    // spdlog calls this when formatting or a sink throws, so the failure is reported and the
    // logging caller sees no exception.
    logger->set_error_handler([](const std::string& what) {
        ReportWriteError(std::chrono::system_clock::now(), what);
    });
    return *logger;
}

spdlog::logger& fieldLogger() {
    static spdlog::logger& handle = makeHandle("field");
    return handle;
}

}  // namespace

spdlog::logger& Sugar() {
    static spdlog::logger& handle = makeHandle("sugar");
    return handle;
}

spdlog::logger& ConsoleSugar() {
    static spdlog::logger& handle = makeHandle("console");
    return handle;
}

void InitCore(const Settings& settings) {
    std::shared_ptr<spdlog::sinks::sink> console = std::make_shared<ConsoleSink>();
    std::shared_ptr<spdlog::sinks::sink> file;
    if (settings.enable) {
        file = std::make_shared<RotatingFileSink>(
            conf::ResolvePath(settings.filename),
            RotationLimits{.maxBytes = MaxBytesFromMegabytes(settings.maxSize),
                           .maxBackups = settings.maxBackups,
                           .maxAgeDays = settings.maxAge,
                           .compress = settings.compress});
    }

    // Console first, then the file, for every handle that has both. One file
    // writer is shared so all handles rotate the same file.
    std::vector<std::shared_ptr<spdlog::sinks::sink>> common;
    // With toStdout off and no file this list stays empty, so Sugar and the field logger write
    // nowhere while ConsoleSugar still prints.
    if (settings.toStdout) common.push_back(console);
    if (file) common.push_back(file);
    std::vector<std::shared_ptr<spdlog::sinks::sink>> consoleSinks{console};
    if (file) consoleSinks.push_back(file);

    const spdlog::level::level_enum threshold = LevelFromSetting(settings.level);
    auto install = [threshold](spdlog::logger& logger, const std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks) {
        // The sink list is replaced without a lock, and logging calls walk it without one, hence
        // the need to run before other threads log.
        logger.sinks() = sinks;
        logger.set_level(threshold);
    };
    install(Sugar(), common);
    install(fieldLogger(), common);
    install(ConsoleSugar(), consoleSinks);

    if (!settings.accessLog.empty()) {
        InitAccessLog(conf::ResolvePath(settings.accessLog),
                      RotationLimits{.maxBytes = MaxBytesFromMegabytes(settings.maxSize),
                                     .maxBackups = settings.maxBackups,
                                     .maxAgeDays = settings.maxAge,
                                     .compress = settings.compress});
    }
}

void FieldError(std::string_view message, const Fields& fields) {
    spdlog::logger& logger = fieldLogger();
    // The empty-sinks test matters before InitCore: the initial info threshold lets errors
    // through, and the JSON would be built for nobody.
    if (!logger.should_log(spdlog::level::err) || logger.sinks().empty()) return;
    std::string text(message);
    if (!fields.empty()) {
        text += '\t';
        text += FieldsJson(fields);
    }
    // Passed as a plain string view, the text is not parsed as a format, so braces in the message
    // or the JSON come out unchanged.
    logger.log(spdlog::level::err, spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace pellix::log
