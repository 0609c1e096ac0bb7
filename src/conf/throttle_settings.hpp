#pragma once
// The optional [secure] keys that set how password guessing is slowed down
// (logic::SignInThrottle's policy, for sign-ins and folder passwords
// alike). Read from the current configuration; thread-safe once it is
// loaded.

#include <chrono>
#include <string>
#include <vector>

#include "conf/setting_value.hpp"

namespace pellix::conf {

// Each member holds its key's value, or the default where the key is
// absent or not a usable value.
struct ThrottleSettings {
    unsigned addressFailures = 5;                                       // throttle_address_failures
    unsigned accountFailures = 10;                                      // throttle_account_failures
    std::chrono::milliseconds firstDelay = std::chrono::seconds(1);     // throttle_first_delay
    std::chrono::milliseconds longestDelay = std::chrono::minutes(5);   // throttle_longest_delay
    std::chrono::milliseconds window = std::chrono::minutes(15);        // throttle_window

    friend bool operator==(const ThrottleSettings&, const ThrottleSettings&) = default;
};

// The most failures a setting may allow before the waits begin.
inline constexpr unsigned kMaxThrottleFailures = 1'000'000;

// The settings of lookup's configuration. Each value that cannot be used is
// added to problems, when given (--check-config), and so are delays that
// contradict one another once the defaults are filled in: a first delay
// above the longest, a window shorter than the longest delay (a count
// would be forgotten before the wait ends). Those are used as they are: the
// longest delay caps every wait, the window ends every count.
ThrottleSettings ReadThrottleSettings(const SettingLookup& lookup = CurrentSettings(),
                                      std::vector<std::string>* problems = nullptr);

}  // namespace pellix::conf
