/*
 * Reads two lock lifetimes and one switch from [webdav], each through ReadSetting with a local
 * parser. The lifetimes stay optional, while the switch ends up as a plain bool. The two lifetimes
 * are not compared with each other here.
 */
#include "conf/webdav_settings.hpp"

#include <cstdint>
#include <limits>

namespace pellix::conf {

WebdavSettings ReadWebdavSettings(const SettingLookup& lookup, std::vector<std::string>* problems) {
    auto seconds = [](std::string_view text) -> std::optional<std::chrono::seconds> {
        if (auto n = ParseCount(text, std::numeric_limits<std::int32_t>::max())) {
            return std::chrono::seconds(static_cast<std::int64_t>(*n));
        }
        return std::nullopt;
    };
    constexpr std::string_view kSeconds = "not a whole number of seconds above 0; the default stands";
    // The match is exact: "True" or "yes" gives nullopt, which is reported and then read as off.
    auto flag = [](std::string_view text) -> std::optional<bool> {
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
        return std::nullopt;
    };
    WebdavSettings s;
    s.lockTimeout = ReadSetting(lookup, "webdav", "lock_timeout", seconds, kSeconds, problems);
    s.maxLockTimeout = ReadSetting(lookup, "webdav", "max_lock_timeout", seconds, kSeconds, problems);
    // An absent key and a refused value both end as false.
    s.infiniteDepth = ReadSetting(lookup, "webdav", "infinite_depth", flag, "neither true nor false; off", problems)
                          .value_or(false);
    return s;
}

}  // namespace pellix::conf
