/*
 * Holds the text rules shared by the log outputs: the line layout, the level words, the JSON form
 * of an entry's fields and the last-resort error report. MakeLineFormatter builds the layout and
 * gets its level word from LevelWord through a custom flag. FieldsJson writes the fields with the
 * spacing that appendJson uses for nested values.
 */
#include "log/line_format.hpp"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>

namespace pellix::log {
namespace {

// spdlog spells level names in lower case and calls warnings "warning";
// the line wants the four upper-case words.
class LevelWordFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const std::string_view word = LevelWord(msg.level);
        dest.append(word.data(), word.data() + word.size());
    }
    // spdlog clones a formatter together with its custom flags; this one has no state, so a new
    // object is an equal copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelWordFlag>();
    }
};

// -1 keeps the value on one line, and false leaves non-ASCII characters unescaped.
std::string dumpScalar(const util::Json& v) {
    // File names and request heads need not be UTF-8; a bad byte must not
    // cost the whole entry.
    return v.dump(-1, ' ', false, util::Json::error_handler_t::replace);
}

// Walks containers by hand because dump offers no one-line form with a blank after commas and
// colons: {"a":[1,2]} becomes {"a": [1, 2]}.
void appendJson(std::string& out, const util::Json& v) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first) out += ", ";
            first = false;
            out += dumpScalar(util::Json(key));
            out += ": ";
            appendJson(out, member);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : v) {
            if (!first) out += ", ";
            first = false;
            appendJson(out, element);
        }
        out += ']';
    } else {
        out += dumpScalar(v);
    }
}

}  // namespace

std::unique_ptr<spdlog::formatter> MakeLineFormatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    // The flag must be added before set_pattern, which compiles the pattern and looks up "*" at
    // that moment.
    f->add_flag<LevelWordFlag>('*').set_pattern("[%Y-%m-%d %H:%M:%S]\t[%*]\t%v");
    return f;
}

std::string_view LevelWord(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::warn: return "WARN";
        case spdlog::level::err:
        case spdlog::level::critical: return "ERROR";
        default: return "INFO";
    }
}

// 0 and any value outside -1 to 2 give info, so an odd setting never silences the log.
spdlog::level::level_enum LevelFromSetting(std::int64_t level) {
    switch (level) {
        case -1: return spdlog::level::debug;
        case 1: return spdlog::level::warn;
        case 2: return spdlog::level::err;
        default: return spdlog::level::info;
    }
}

// Appends text directly, so names appear in the order Fields yields them; no fields gives "{}".
std::string FieldsJson(const Fields& fields) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : fields) {
        if (!first) out += ", ";
        first = false;
        out += dumpScalar(util::Json(name));
        out += ": ";
        appendJson(out, value);
    }
    out += '}';
    return out;
}

// Writes straight to stderr, since a log output that just failed cannot carry its own error.
void ReportWriteError(std::chrono::system_clock::time_point when, std::string_view what) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    fmt::print(stderr, "{} write error: {}\n", stamp, what);
    std::fflush(stderr);
}

}  // namespace pellix::log
