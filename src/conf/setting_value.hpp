#pragma once
// Optional keys of config.ini that hold a number. Each is parsed by one
// function, which serves the start-up (a value it refuses leaves the
// default) and --check-config (which reports that value) alike, so the two
// can never disagree. Stateless; the lookups read the configuration, which
// is read-only once loaded.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conf/ini.hpp"

namespace pellix::conf {

// Where optional keys are read from; nullopt for a key that is absent or
// blank.
using SettingLookup = std::function<std::optional<std::string>(std::string_view section, std::string_view key)>;

// The configuration loaded (OptionalSetting).
SettingLookup CurrentSettings();
// A file being checked; doc must outlive the lookup.
SettingLookup SettingsOf(const IniDocument& doc);

// How --check-config names a value it refuses:
// [section] key = "raw": reason
std::string ValueProblem(std::string_view section, std::string_view key, std::string_view raw,
                         std::string_view reason);

// Seconds, fractions allowed ("0.5"), from 0.001 to 86400; nullopt for
// anything else.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text);
// A whole number from 1 to max, digits only; nullopt for anything else.
std::optional<std::uint64_t> ParseCount(std::string_view text, std::uint64_t max);

// The value of section/key as parse reads it: nullopt when the key is
// absent or parse refuses it, the refusal then added to problems (when
// given) with reason.
template <class Parse>
auto ReadSetting(const SettingLookup& lookup, std::string_view section, std::string_view key, Parse&& parse,
                 std::string_view reason, std::vector<std::string>* problems) -> decltype(parse(std::string_view{})) {
    const std::optional<std::string> raw = lookup(section, key);
    if (!raw) return std::nullopt;
    auto value = parse(std::string_view(*raw));
    if (!value && problems != nullptr) problems->push_back(ValueProblem(section, key, *raw, reason));
    return value;
}

}  // namespace pellix::conf
