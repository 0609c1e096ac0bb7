/*
 * Starts from the defaults in ThrottleSettings and overwrites each member whose [secure] key holds
 * a usable value. When problems is given, it then compares the delays and the window with one
 * another. That comparison has to follow all the reads, because a configured value may contradict
 * a default.
 */
#include "conf/throttle_settings.hpp"

#include <fmt/format.h>

namespace pellix::conf {

namespace {

constexpr std::string_view kSection = "secure";

// Prints without trailing zeros, to six significant digits: 1500 ms becomes "1.5" and 300000 ms
// becomes "300".
std::string secondsText(std::chrono::milliseconds d) { return fmt::format("{:g}", d.count() / 1000.0); }

}  // namespace

ThrottleSettings ReadThrottleSettings(const SettingLookup& lookup, std::vector<std::string>* problems) {
    ThrottleSettings s;
    auto count = [](std::string_view text) -> std::optional<unsigned> {
        // The bound of 1000000 keeps the narrowing to unsigned from losing anything.
        if (auto n = ParseCount(text, kMaxThrottleFailures)) return static_cast<unsigned>(*n);
        return std::nullopt;
    };
    const std::string notCount =
        fmt::format("not a whole number from 1 to {}; the default stands", kMaxThrottleFailures);
    constexpr std::string_view kNotSeconds = "not a number of seconds from 0.001 to 86400; the default stands";
    if (auto v = ReadSetting(lookup, kSection, "throttle_address_failures", count, notCount, problems)) {
        s.addressFailures = *v;
    }
    if (auto v = ReadSetting(lookup, kSection, "throttle_account_failures", count, notCount, problems)) {
        s.accountFailures = *v;
    }
    if (auto v = ReadSetting(lookup, kSection, "throttle_first_delay", ParseSeconds, kNotSeconds, problems)) {
        s.firstDelay = *v;
    }
    if (auto v = ReadSetting(lookup, kSection, "throttle_longest_delay", ParseSeconds, kNotSeconds, problems)) {
        s.longestDelay = *v;
    }
    if (auto v = ReadSetting(lookup, kSection, "throttle_window", ParseSeconds, kNotSeconds, problems)) {
        s.window = *v;
    }
    // The comparisons below only add messages and never change s, so a caller without problems
    // gets the same settings.
    if (problems == nullptr) return s;
    // Setting throttle_first_delay to 600 alone is reported, as the default longest delay is 300
    // seconds; equal values pass.
    if (s.firstDelay > s.longestDelay) {
        problems->push_back(fmt::format("[secure] throttle_first_delay ({} seconds) is above throttle_longest_delay "
                                        "({} seconds): every wait would be the longest",
                                        secondsText(s.firstDelay), secondsText(s.longestDelay)));
    }
    // Setting throttle_longest_delay to 1200 alone is reported, as the default window is 900
    // seconds.
    if (s.window < s.longestDelay) {
        problems->push_back(fmt::format("[secure] throttle_window ({} seconds) is shorter than "
                                        "throttle_longest_delay ({} seconds): failures would be forgotten before "
                                        "their wait ends",
                                        secondsText(s.window), secondsText(s.longestDelay)));
    }
    return s;
}

}  // namespace pellix::conf
