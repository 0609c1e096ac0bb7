/*
 * Reads one [server] key as whole seconds through ParseCount, bounded by the int32 maximum, so
 * "0", "1.5" and "2147483648" are all refused.
 */
#include "conf/remote_timeout.hpp"

#include <cstdint>
#include <limits>

namespace pellix::conf {

std::optional<std::chrono::seconds> ReadRemoteTimeout(const SettingLookup& lookup,
                                                      std::vector<std::string>* problems) {
    auto seconds = [](std::string_view text) -> std::optional<std::chrono::seconds> {
        if (auto n = ParseCount(text, std::numeric_limits<std::int32_t>::max())) {
            // The value is at most 2147483647 here, so the change to a signed type cannot alter
            // it.
            return std::chrono::seconds(static_cast<std::int64_t>(*n));
        }
        return std::nullopt;
    };
    return ReadSetting(lookup, "server", "remote_timeout", seconds,
                       "not a whole number of seconds above 0; the default stands", problems);
}

}  // namespace pellix::conf
