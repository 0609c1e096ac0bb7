// The optional keys that hold numbers: what the start-up takes from each and
// what --check-config reports must be the same judgement.

#include "conf/setting_value.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "conf/conf.hpp"
#include "conf/connection_limits.hpp"
#include "conf/remote_timeout.hpp"
#include "conf/throttle_settings.hpp"

namespace pellix::conf {
namespace {

using std::chrono::milliseconds;

// Whether the start-up takes the key's value: its reading differs from the
// one of a configuration without the key.
struct NumericKey {
    const char* section;
    const char* key;
    // Reads the configuration now in force, so it means something only after UseConfigText has
    // loaded the text under test.
    std::function<bool()> applied;
};

// The server readers return optionals, so presence is the answer. The throttle reader returns a
// full struct with defaults filled in, so the test compares it with an untouched ThrottleSettings.
// That works because only one key is set at a time.
const NumericKey kKeys[] = {
    {"server", "remote_timeout", [] { return ReadRemoteTimeout().has_value(); }},
    {"server", "first_byte_timeout", [] { return ReadConnectionLimits().firstByteTimeout.has_value(); }},
    {"server", "max_connections", [] { return ReadConnectionLimits().maxConnections.has_value(); }},
    {"secure", "throttle_address_failures", [] { return ReadThrottleSettings() != ThrottleSettings{}; }},
    {"secure", "throttle_account_failures", [] { return ReadThrottleSettings() != ThrottleSettings{}; }},
    {"secure", "throttle_first_delay", [] { return ReadThrottleSettings() != ThrottleSettings{}; }},
    {"secure", "throttle_longest_delay", [] { return ReadThrottleSettings() != ThrottleSettings{}; }},
    {"secure", "throttle_window", [] { return ReadThrottleSettings() != ThrottleSettings{}; }},
};

// Values no key takes, and values each takes (none equal to a default).
const char* const kRefused[] = {"0", "-3", "ten", "5s", "1e9", "+7", "99999999999999999999999"};

// The value must differ from the key's default; otherwise the throttle comparison in kKeys would
// find no change and count an accepted value as not applied.
std::string valueFor(const NumericKey& k) {
    const std::string key = k.key;
    if (key == "throttle_first_delay") return "0.5";
    if (key == "throttle_longest_delay") return "600";
    if (key == "throttle_window") return "1200";
    return "7";
}

// Each text goes down both paths: UseConfigText and the key's reader show what the start-up takes,
// and ParseConfigChecked shows what is reported.
TEST(NumericSettings, TheStartUpTakesExactlyTheValuesTheCheckAccepts) {
    for (const NumericKey& k : kKeys) {
        std::vector<std::string> values(std::begin(kRefused), std::end(kRefused));
        values.push_back(valueFor(k));
        for (const std::string& v : values) {
            SCOPED_TRACE(std::string(k.section) + " " + k.key + " = " + v);
            const std::string ini = std::string("[") + k.section + "]\n" + k.key + " = " + v + "\n";
            // Succeeds for refused values as well, because a bad number is not a syntax error.
            ASSERT_TRUE(UseConfigText(ini));
            const bool applied = k.applied();
            ConfigReport report;
            ParseConfigChecked(ini, report);
            // For max_connections and "ten" this gives [server] max_connections = "ten": and a
            // blank, the start a problem must have to count as being about this key and value.
            const std::string named = std::string("[") + k.section + "] " + k.key + " = \"" + v + "\": ";
            const bool reported = std::ranges::any_of(report.problems, [&](const std::string& p) {
                return p.starts_with(named) && p.ends_with("; the default stands");
            });
            // For two booleans, "not equal" means exactly one holds. Both true would be a value
            // used although reported as refused; both false would be a value dropped in silence.
            // The message guards against an empty list because the second failure can happen with
            // no problems at all.
            EXPECT_NE(applied, reported) << (report.problems.empty() ? "" : report.problems.front());
            // Fixes which side is right: without this, a reader and a check that both refused
            // every value would still pass the line above.
            EXPECT_EQ(applied, v == valueFor(k));
            EXPECT_TRUE(report.notes.empty()) << report.notes.front();  // a key this version reads
        }
    }
    ASSERT_TRUE(UseConfigText(""));
}

// Here each number is acceptable by itself and only the combination is wrong, so the check must
// compare keys with each other and with the defaults of absent ones.
TEST(NumericSettings, ThrottleDelaysThatContradictEachOtherAreReported) {
    struct Case {
        const char* keys;
        // Compared as a prefix, so the wording after it is free to change.
        const char* problem;  // empty: none
    };
    // The first case has 10 above 5. The second sets only the window, and 60 is held against the
    // default longest delay. In the third, window and longest delay are both 60, which shows that
    // equal values are allowed.
    const Case cases[] = {
        {"throttle_first_delay = 10\nthrottle_longest_delay = 5\n",
         "[secure] throttle_first_delay (10 seconds) is above throttle_longest_delay (5 seconds)"},
        {"throttle_window = 60\n", "[secure] throttle_window (60 seconds) is shorter than throttle_longest_delay (300"},
        {"throttle_first_delay = 0.25\nthrottle_longest_delay = 60\nthrottle_window = 60\n", ""},
    };
    for (const Case& c : cases) {
        ConfigReport report;
        ParseConfigChecked(std::string("[secure]\n") + c.keys, report);
        if (*c.problem == '\0') {
            // The streamed message is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(report.problems.empty()) << c.keys << report.problems.front();
        } else {
            ASSERT_EQ(report.problems.size(), 1u) << c.keys;
            EXPECT_TRUE(report.problems.front().starts_with(c.problem)) << report.problems.front();
        }
    }
    // The start-up takes them as they are.
    ASSERT_TRUE(UseConfigText("[secure]\nthrottle_first_delay = 0.25\nthrottle_address_failures = 2\n"));
    const ThrottleSettings got = ReadThrottleSettings();
    EXPECT_EQ(got.firstDelay, milliseconds(250));
    EXPECT_EQ(got.addressFailures, 2u);
    // A key left out keeps its own default even when others in the section are set.
    EXPECT_EQ(got.accountFailures, ThrottleSettings{}.accountFailures);
    ASSERT_TRUE(UseConfigText(""));
}

}  // namespace
}  // namespace pellix::conf
