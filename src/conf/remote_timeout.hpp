#pragma once
// [server] remote_timeout: how long a call to a peer server or a cloud
// drive may take in all. Read from the current configuration; thread-safe
// once it is loaded.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "conf/setting_value.hpp"

namespace pellix::conf {

// Whole seconds, at least 1; nullopt when absent or not such a number (the
// outgoing client's default stands), the value then added to problems when
// given (--check-config).
std::optional<std::chrono::seconds> ReadRemoteTimeout(const SettingLookup& lookup = CurrentSettings(),
                                                      std::vector<std::string>* problems = nullptr);

}  // namespace pellix::conf
