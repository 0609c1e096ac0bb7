/*
 * Supplies the lookups that fetch a key's raw text, the parsers that turn it into a duration or a
 * count, and the message for a refused value. ReadSetting joins them: it calls the lookup, hands
 * the text to a parser and, on nullopt, builds the message with ValueProblem.
 */
#include "conf/setting_value.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "conf/conf.hpp"
#include "util/escape.hpp"

namespace pellix::conf {

SettingLookup CurrentSettings() { return [](std::string_view s, std::string_view k) { return OptionalSetting(s, k); }; }

SettingLookup SettingsOf(const IniDocument& doc) {
    return [&doc](std::string_view section, std::string_view key) -> std::optional<std::string> {
        const std::string* raw = doc.Find(section, key);
        // A key written with nothing after "=" counts as absent, so it is not reported as a bad
        // value.
        if (raw == nullptr || raw->empty()) return std::nullopt;
        return *raw;
    };
}

std::string ValueProblem(std::string_view section, std::string_view key, std::string_view raw,
                         std::string_view reason) {
    return fmt::format("[{}] {} = \"{}\": {}", section, key, util::EscapeForDisplay(raw), reason);
}

std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
    double seconds = 0;
    // from_chars stops at the first character it cannot use, so comparing end refuses "5s". It
    // also reads "inf" and "nan"; NaN would slip through both range comparisons below, hence the
    // isfinite test.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // At least a millisecond, at most a day: a limit, not a way to disable one.
    if (!std::isfinite(seconds) || seconds < 0.001 || seconds > 86400) return std::nullopt;
    // Rounds to the nearest millisecond: "2.5" gives 2500 and "0.0014" gives 1.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

std::optional<std::uint64_t> ParseCount(std::string_view text, std::uint64_t max) {
    std::uint64_t n = 0;
    // A number too large for 64 bits sets ec, and "-1" fails because an unsigned read takes no
    // minus sign.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || n == 0 || n > max) {
        return std::nullopt;
    }
    return n;
}

}  // namespace pellix::conf
