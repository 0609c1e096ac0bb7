#pragma once
// The optional [webdav] keys: how long locks live and whether a PROPFIND may
// walk a whole tree. Read from the current configuration; thread-safe once
// it is loaded.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "conf/setting_value.hpp"

namespace pellix::conf {

struct WebdavSettings {
    // nullopt: the key is absent or not a usable value; the default stands.
    std::optional<std::chrono::seconds> lockTimeout;     // lock_timeout: a lock that asks for no life
    std::optional<std::chrono::seconds> maxLockTimeout;  // max_lock_timeout: the longest any lock gets
    bool infiniteDepth = false;                          // infinite_depth: "true" or "1"
};

// The settings of lookup's configuration; each value it cannot use is added
// to problems, when given (--check-config).
WebdavSettings ReadWebdavSettings(const SettingLookup& lookup = CurrentSettings(),
                                  std::vector<std::string>* problems = nullptr);

}  // namespace pellix::conf
