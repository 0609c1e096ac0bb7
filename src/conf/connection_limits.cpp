/*
 * Fills a ConnectionLimits from four optional [server] keys, three through ParseSeconds and one
 * through ParseCount. Each key passes through ReadSetting on its own, so a refused value leaves
 * its own member empty and the others are still read.
 */
#include "conf/connection_limits.hpp"

#include <limits>

namespace pellix::conf {

ConnectionLimits ReadConnectionLimits(const SettingLookup& lookup, std::vector<std::string>* problems) {
    constexpr std::string_view kNotSeconds = "not a number of seconds from 0.001 to 86400; the default stands";
    auto seconds = [&](std::string_view key) {
        return ReadSetting(lookup, "server", key, ParseSeconds, kNotSeconds, problems);
    };
    ConnectionLimits limits{seconds("first_byte_timeout"), seconds("keepalive_timeout"), seconds("stall_timeout"),
                            std::nullopt};
    // The bound is size_t's own maximum, so the cast below cannot cut the number short where
    // size_t is narrower than 64 bits.
    auto count = [](std::string_view text) { return ParseCount(text, std::numeric_limits<std::size_t>::max()); };
    if (auto n = ReadSetting(lookup, "server", "max_connections", count,
                             "not a whole number above 0; the default stands", problems)) {
        limits.maxConnections = static_cast<std::size_t>(*n);
    }
    return limits;
}

}  // namespace pellix::conf
