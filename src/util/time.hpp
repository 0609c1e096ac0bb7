#pragma once
// A point in time with nanoseconds and the zone offset it was taken in,
// covering the zero time (year 1, January 1, UTC) that stored records use for
// "never".

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::util {

struct Time {
    std::int64_t unixSeconds = kZeroUnixSeconds;  // seconds since 1970, UTC
    std::int32_t nanos = 0;                       // 0..999,999,999
    std::int32_t offsetSeconds = 0;               // zone offset east of UTC

    static constexpr std::int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z

    bool IsZero() const { return unixSeconds == kZeroUnixSeconds && nanos == 0; }
    std::int64_t UnixNano() const { return unixSeconds * 1'000'000'000 + nanos; }
    friend bool operator==(const Time& a, const Time& b) {
        return a.unixSeconds == b.unixSeconds && a.nanos == b.nanos;
    }
};

// The current time in the local zone.
Time Now();
// The current instant in UTC, without looking up the zone.
Time NowUTC();
// The instant in the local zone.
Time LocalTime(std::int64_t unixSeconds, std::int32_t nanos = 0);

// LocalTime for many instants at once (the modification times of a
// listing): TZ is looked up once, when it is made, not for each instant.
// Use it on the thread that made it.
class LocalZone {
public:
    LocalZone();
    Time At(std::int64_t unixSeconds, std::int32_t nanos = 0) const;
};

// RFC 3339 with the zone offset ("Z" for UTC) and the fraction trimmed of
// trailing zeros: 2024-04-07T13:05:09.5+02:00.
std::string FormatRFC3339(const Time& t);
// The same text appended to out.
void AppendRFC3339(std::string& out, const Time& t);
Result<Time> ParseRFC3339(std::string_view text);

// The database form: 2024-04-07 13:05:09.5+02:00 (always a numeric offset).
std::string FormatDb(const Time& t);
Result<Time> ParseDb(std::string_view text);

}  // namespace pellix::util
