/*
 * Tests the conversion of instants to text and back in two forms, a strict RFC 3339 one and a more
 * tolerant database one, and the finding of the local offset. A Time holds seconds since 1970 in
 * UTC, nanoseconds and an offset; the offset shifts the printed clock but not the instant. The
 * local tests change the TZ variable of the whole process through a guard object, which must
 * outlive the look-ups that depend on it.
 */
#include "util/time.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pellix::util {
namespace {

// Nanoseconds count forward from the second, also before 1970, and the offset is in seconds east
// of UTC.
Time At(std::int64_t unix, std::int32_t nanos, std::int32_t offset) {
    Time t;
    t.unixSeconds = unix;
    t.nanos = nanos;
    t.offsetSeconds = offset;
    return t;
}

struct FormatCase {
    const char* name;
    Time t;
    const char* rfc;
    const char* db;
};

// The printed clock is the instant plus the offset: 1712487909 is 11:05:09 UTC, so 7200 prints
// 13:05:09, and twelve and a half hours west prints 22:35:09 on the day before. For -1 the
// division into days has to round down, giving the last second of 1969. Trailing zeros of the
// fraction are dropped, and a zero offset is Z in one form and +00:00 in the other.
TEST(TimeFormat, RfcAndDbForms) {
    const FormatCase cases[] = {
        {"zero time", Time{}, "0001-01-01T00:00:00Z", "0001-01-01 00:00:00+00:00"},
        {"half second east", At(1712487909, 500'000'000, 7200), "2024-04-07T13:05:09.5+02:00",
         "2024-04-07 13:05:09.5+02:00"},
        {"all nine digits", At(1712487909, 123'456'789, 0), "2024-04-07T11:05:09.123456789Z",
         "2024-04-07 11:05:09.123456789+00:00"},
        {"one nanosecond", At(1712487909, 1, 0), "2024-04-07T11:05:09.000000001Z",
         "2024-04-07 11:05:09.000000001+00:00"},
        {"west with minutes crosses the day", At(1712487909, 0, -(12 * 3600 + 30 * 60)),
         "2024-04-06T22:35:09-12:30", "2024-04-06 22:35:09-12:30"},
        {"before 1970", At(-1, 0, 0), "1969-12-31T23:59:59Z", "1969-12-31 23:59:59+00:00"},
        {"before 1970 with offset", At(-11676096000, 0, 3600), "1600-01-01T01:00:00+01:00",
         "1600-01-01 01:00:00+01:00"},
        {"leap day", At(951825600, 0, 0), "2000-02-29T12:00:00Z", "2000-02-29 12:00:00+00:00"},
        {"last instant of year 9999", At(253402300799, 999'999'999, 0), "9999-12-31T23:59:59.999999999Z",
         "9999-12-31 23:59:59.999999999+00:00"},
        {"year 10000", At(253402300800, 0, -3600), "9999-12-31T23:00:00-01:00", "9999-12-31 23:00:00-01:00"},
        {"year 10000 east", At(253402300800, 10, 3600), "10000-01-01T01:00:00.00000001+01:00",
         "10000-01-01 01:00:00.00000001+01:00"},
        {"offset below a minute", At(0, 0, -30), "1969-12-31T23:59:30+00:00", "1969-12-31 23:59:30+00:00"},
        // Local mean time offsets carry seconds; they are printed in whole
        // minutes, as Go does.
        {"offset with seconds", At(0, 0, 8 * 3600 + 5 * 60 + 43), "1970-01-01T08:05:43+08:05",
         "1970-01-01 08:05:43+08:05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatRFC3339(c.t), c.rfc) << c.name;
        EXPECT_EQ(FormatDb(c.t), c.db) << c.name;
    }
}

// The samples use offsets of whole minutes, because the text has no place for the seconds of an
// offset and could not give them back.
TEST(TimeFormat, ParseGivesBackInstantAndOffset) {
    const Time samples[] = {
        Time{},
        At(1712487909, 500'000'000, 7200),
        At(1712487909, 1, -(12 * 3600 + 30 * 60)),
        At(-11676096000, 0, 3600),
        At(253402300799, 999'999'999, -10 * 3600),
    };
    for (const Time& t : samples) {
        // Runs each sample through both pairs of formatter and parser. The list needs elements of
        // one type, so the two formatters must share a signature, and so must the two parsers.
        for (auto [format, parse] : {std::pair{&FormatRFC3339, &ParseRFC3339}, std::pair{&FormatDb, &ParseDb}}) {
            const std::string text = format(t);
            auto back = parse(text);
            ASSERT_TRUE(back) << text << ": " << back.error().text;
            EXPECT_EQ(back->unixSeconds, t.unixSeconds) << text;
            EXPECT_EQ(back->nanos, t.nanos) << text;
            EXPECT_EQ(back->offsetSeconds, t.offsetSeconds) << text;
        }
    }
}

// The same instant written with +02:00 and with Z must give equal seconds and differ in the offset
// alone. Fraction digits are read from the left, so .1 is 100,000,000 nanoseconds.
TEST(TimeParse, Rfc3339Accepts) {
    struct Case {
        const char* text;
        std::int64_t unix;
        std::int32_t nanos;
        std::int32_t offset;
    } cases[] = {
        {"2024-04-07T13:05:09+02:00", 1712487909, 0, 7200},
        {"2024-04-07T11:05:09Z", 1712487909, 0, 0},
        {"2024-04-07T11:05:09+00:00", 1712487909, 0, 0},
        {"2024-04-07T11:05:09.1Z", 1712487909, 100'000'000, 0},
        // Digits past nanoseconds are dropped, not rounded.
        {"2024-04-07T11:05:09.1234567899Z", 1712487909, 123'456'789, 0},
        {"2000-02-29T12:00:00Z", 951825600, 0, 0},
        {"0001-01-01T00:00:00Z", Time::kZeroUnixSeconds, 0, 0},
    };
    for (const auto& c : cases) {
        auto t = ParseRFC3339(c.text);
        ASSERT_TRUE(t) << c.text << ": " << t.error().text;
        EXPECT_EQ(t->unixSeconds, c.unix) << c.text;
        EXPECT_EQ(t->nanos, c.nanos) << c.text;
        EXPECT_EQ(t->offsetSeconds, c.offset) << c.text;
    }
}

// The strict form wants upper-case T and Z, a colon in the offset and nothing before or after.
// Each field is checked against its range, and days against the length of the month, so 31 April
// is refused.
TEST(TimeParse, Rfc3339Rejects) {
    const char* bad[] = {
        "",
        "2024-04-07",
        "2024-04-07T11:05:09",        // no zone
        "2024-04-07 11:05:09Z",       // blank instead of T
        "2024-04-07t11:05:09z",
        "2024-04-07T11:05:09+0200",
        "2024-04-07T11:05:09.Z",      // point without digits
        "2024-04-07T11:05:09Z ",
        "2023-02-29T00:00:00Z",       // not a leap year
        "2024-04-31T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-01T00:00:00Z",
        "2024-04-07T24:00:00Z",
        "2024-04-07T11:60:00Z",
        "2024-04-07T11:05:60Z",       // no leap seconds
        "2024-04-07T11:05:09+24:00",
        "2024-04-07T11:05:09+02:60",
        "\"2024-04-07T11:05:09Z\"",
    };
    for (const char* text : bad) {
        auto t = ParseRFC3339(text);
        ASSERT_FALSE(t) << text;
        // The JSON member test looks for the same words when a time string is malformed.
        EXPECT_NE(t.error().text.find("parsing time"), std::string::npos) << t.error().text;
    }
}

// Stored rows may come from other tools; every usual SQLite time form reads.
TEST(TimeParse, DbFormVariants) {
    // Parts left out count as zero and a missing zone as UTC: "2024-04-07 11:05" is nine seconds
    // before 11:05:09, and the bare date is midnight, 39909 seconds before it.
    struct Case {
        const char* text;
        std::int64_t unix;
        std::int32_t nanos;
        std::int32_t offset;
    } cases[] = {
        {"2024-04-07 13:05:09.5+02:00", 1712487909, 500'000'000, 7200},
        {"2024-04-07T13:05:09.5+02:00", 1712487909, 500'000'000, 7200},
        {"2024-04-07 11:05:09Z", 1712487909, 0, 0},
        {"2024-04-07 11:05:09", 1712487909, 0, 0},
        {"2024-04-07 11:05:09.25", 1712487909, 250'000'000, 0},
        {"2024-04-07 11:05", 1712487900, 0, 0},
        {"2024-04-07", 1712448000, 0, 0},
    };
    for (const auto& c : cases) {
        auto t = ParseDb(c.text);
        ASSERT_TRUE(t) << c.text << ": " << t.error().text;
        EXPECT_EQ(t->unixSeconds, c.unix) << c.text;
        EXPECT_EQ(t->nanos, c.nanos) << c.text;
        EXPECT_EQ(t->offsetSeconds, c.offset) << c.text;
    }
    // The tolerance has limits: an hour needs its minutes, an offset needs its minutes too, and
    // the date must exist.
    for (const char* bad : {"", "yesterday", "2024-04-07 11", "2024-02-30 00:00:00", "2024-04-07 11:05:09+02"}) {
        EXPECT_FALSE(ParseDb(bad)) << bad;
    }
}

// Sets TZ for one test and restores it afterwards.
class ZoneGuard {
public:
    // TZ belongs to the whole process, so no other thread should be reading the local time while a
    // guard is set up or destroyed.
    explicit ZoneGuard(const char* tz) {
        // The value is copied at once, since the pointer from getenv may stop being valid when the
        // variable is set.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the new zone now; localtime_r is not required to look at TZ
        // by itself.
        tzset();
    }
    ~ZoneGuard() {
        // A variable that was not set is removed again, because an empty TZ does not mean the same
        // as none.
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(TimeLocal, OffsetFollowsTheZoneRules) {
    // Central European rules written out, so no zone database is needed.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Both instants are 12:00 UTC, in January and in July, so they print as 13:00 and 14:00. In a
    // TZ rule the sign is reversed: CET-1 is one hour east.
    const Time winter = LocalTime(1705320000);
    const Time summer = LocalTime(1721044800, 42);
    EXPECT_EQ(winter.offsetSeconds, 3600);
    EXPECT_EQ(summer.offsetSeconds, 7200);
    EXPECT_EQ(summer.nanos, 42);
    EXPECT_EQ(FormatRFC3339(winter), "2024-01-15T13:00:00+01:00");
    EXPECT_EQ(FormatDb(summer), "2024-07-15 14:00:00.000000042+02:00");

    const Time now = Now();
    EXPECT_GE(now.nanos, 0);
    EXPECT_LT(now.nanos, 1'000'000'000);
    // Compares with a look-up of the same second, not a fixed number, because the season depends
    // on when the test runs.
    EXPECT_EQ(now.offsetSeconds, LocalTime(now.unixSeconds).offsetSeconds);
    EXPECT_FALSE(now.IsZero());
}

// Offsets are remembered per hour and thread; they must stay exactly what
// localtime_r says, in hours holding a change (also at an odd second), in
// whatever order instants come, and after TZ changes.
TEST(TimeLocal, OffsetsMatchLocaltimeAcrossZoneChanges) {
    // The second zone changes at odd seconds, so the offset differs within one minute. The fourth
    // has no changes but an offset that is not a whole hour.
    const char* zones[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "XST-1XDT,M3.5.0/2:17:31,M10.5.0/3:41:07",
        "EST5EDT,M3.2.0,M11.1.0",
        "<+0545>-5:45",
        "UTC0",
    };
    // Four hours around each change of the zones above in 2024 (UTC).
    const std::int64_t windows[] = {1710045000, 1711843200, 1729987200, 1730605000};
    // All zones run in one thread, so an offset remembered under the previous TZ would show up as
    // a mismatch.
    for (const char* zone : zones) {
        ZoneGuard guard(zone);
        // Created after the guard and destroyed before it, so it lives under a single TZ setting.
        const LocalZone local;
        const auto expectSame = [&](std::int64_t t) {
            const auto tt = static_cast<std::time_t>(t);
            std::tm tm{};
            ASSERT_NE(localtime_r(&tt, &tm), nullptr);
            // tm_gmtoff is the C library's own offset in seconds east of UTC and serves as the
            // reference.
            ASSERT_EQ(LocalTime(t).offsetSeconds, tm.tm_gmtoff) << zone << " at " << t;
            // Asking half an hour ahead makes look-ups jump between hours: with t at 0:45 this one
            // is at 1:15, and the next t is back in the first hour.
            ASSERT_EQ(local.At(t + 1800).offsetSeconds, LocalTime(t + 1800).offsetSeconds) << zone << " at " << t;
        };
        for (const std::int64_t start : windows) {
            // Walks every second of the window upwards, so a change is met at its exact second.
            for (std::int64_t t = start; t < start + 4 * 3600; ++t) expectSame(t);
            // Then the same seconds downwards. The test compares before it decrements, so the body
            // sees the last second of the window first and start itself last.
            for (std::int64_t t = start + 4 * 3600; t-- > start;) expectSame(t);
        }
    }
}

// A zone without an offset must look like plain UTC, with Z in the RFC form, while the database
// form keeps its numeric offset.
TEST(TimeLocal, UtcZoneUsesZ) {
    ZoneGuard zone("UTC0");
    EXPECT_EQ(FormatRFC3339(LocalTime(1712487909)), "2024-04-07T11:05:09Z");
    EXPECT_EQ(FormatDb(LocalTime(1712487909)), "2024-04-07 11:05:09+00:00");
}

}  // namespace
}  // namespace pellix::util
