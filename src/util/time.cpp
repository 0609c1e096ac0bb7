#include "util/time.hpp"

#include <array>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "util/calendar.hpp"

namespace pellix::util {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

Civil civilFromSeconds(std::int64_t secs) {
    std::int64_t days = secs / kSecondsPerDay;
    std::int64_t rem = secs % kSecondsPerDay;
    if (rem < 0) {
        rem += kSecondsPerDay;
        --days;
    }
    const CivilDate date = CivilFromDays(days);
    return Civil{date.year, date.month, date.day, static_cast<unsigned>(rem / 3600),
                 static_cast<unsigned>(rem % 3600 / 60), static_cast<unsigned>(rem % 60)};
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

void put2(char* p, unsigned v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// Appends t as "date<sep>time[.fraction]" followed by its zone, the way Go's
// RFC3339Nano layouts do: the offset is printed in whole minutes and a zero
// offset is "Z" only when zuluForUTC is set. Listings format one time per
// entry, so the digits are written by hand rather than through fmt.
void appendTime(std::string& out, const Time& t, char sep, bool zuluForUTC) {
    const Civil c = civilFromSeconds(t.unixSeconds + t.offsetSeconds);
    char buf[64];
    char* p = buf;
    if (c.year >= 0 && c.year <= 9999) {
        const auto y = static_cast<unsigned>(c.year);
        put2(p, y / 100);
        put2(p + 2, y % 100);
        p += 4;
    } else {
        p = fmt::format_to(p, "{}", c.year);
    }
    *p++ = '-';
    put2(p, c.month);
    p[2] = '-';
    put2(p + 3, c.day);
    p[5] = sep;
    put2(p + 6, c.hour);
    p[8] = ':';
    put2(p + 9, c.minute);
    p[11] = ':';
    put2(p + 12, c.second);
    p += 14;
    if (t.nanos < 0 || t.nanos > 999'999'999) {
        // Not a valid Time; written as fmt always wrote it.
        std::string frac = fmt::format("{:09}", t.nanos);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out.append(buf, p);
        out += '.';
        out += frac;
        p = buf;
    } else if (t.nanos != 0) {
        *p++ = '.';
        char digits[9];
        auto n = static_cast<std::uint32_t>(t.nanos);
        for (int i = 8; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + n % 10);
            n /= 10;
        }
        int len = 9;
        while (digits[len - 1] == '0') --len;
        for (int i = 0; i < len; ++i) *p++ = digits[i];
    }
    if (t.offsetSeconds == 0 && zuluForUTC) {
        *p++ = 'Z';
    } else {
        int zone = t.offsetSeconds / 60;
        char sign = '+';
        if (zone < 0) {
            sign = '-';
            zone = -zone;
        }
        *p++ = sign;
        if (zone / 60 >= 100) {
            p = fmt::format_to(p, "{:02}", zone / 60);
        } else {
            put2(p, static_cast<unsigned>(zone / 60));
            p += 2;
        }
        *p++ = ':';
        put2(p, static_cast<unsigned>(zone % 60));
        p += 2;
    }
    out.append(buf, p);
}

std::string formatTime(const Time& t, char sep, bool zuluForUTC) {
    std::string out;
    out.reserve(40);
    appendTime(out, t, sep, zuluForUTC);
    return out;
}

// A cursor over the text being parsed.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}
    bool AtEnd() const { return pos_ >= s_.size(); }
    char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
    bool Take(char c) {
        if (Peek() != c || AtEnd()) return false;
        ++pos_;
        return true;
    }
    // Exactly n decimal digits.
    bool Digits(std::size_t n, unsigned& out) {
        if (s_.size() - pos_ < n) return false;
        unsigned v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = s_[pos_ + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        pos_ += n;
        out = v;
        return true;
    }
    // One or more digits after a decimal point; digits past the ninth are
    // accepted and dropped.
    bool Fraction(std::int32_t& nanos) {
        std::size_t n = 0;
        std::int32_t v = 0;
        while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            if (n < 9) v = v * 10 + (s_[pos_] - '0');
            ++n;
            ++pos_;
        }
        if (n == 0) return false;
        for (std::size_t i = n; i < 9; ++i) v *= 10;
        nanos = v;
        return true;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

struct Fields {
    unsigned year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int32_t nanos = 0;
    std::int32_t offset = 0;
};

Result<Time> assemble(const Fields& f, std::string_view text) {
    auto bad = [&](std::string_view what) {
        return Fail(fmt::format("parsing time \"{}\": {} out of range", text, what));
    };
    if (f.month < 1 || f.month > 12) return bad("month");
    if (f.day < 1 || f.day > daysIn(f.year, f.month)) return bad("day");
    if (f.hour > 23) return bad("hour");
    if (f.minute > 59) return bad("minute");
    if (f.second > 59) return bad("second");
    Time t;
    t.unixSeconds = DaysFromCivil(f.year, f.month, f.day) * kSecondsPerDay + f.hour * 3600 +
                    f.minute * 60 + f.second - f.offset;
    t.nanos = f.nanos;
    t.offsetSeconds = f.offset;
    return t;
}

// "Z" or "+hh:mm" / "-hh:mm".
bool parseZone(Scanner& sc, Fields& f, bool allowZ) {
    if (allowZ && sc.Take('Z')) {
        f.offset = 0;
        return true;
    }
    int sign = 0;
    if (sc.Take('+')) sign = 1;
    else if (sc.Take('-')) sign = -1;
    else return false;
    unsigned hh = 0, mm = 0;
    if (!sc.Digits(2, hh) || !sc.Take(':') || !sc.Digits(2, mm)) return false;
    if (hh > 23 || mm > 59) return false;
    f.offset = sign * static_cast<std::int32_t>(hh * 3600 + mm * 60);
    return true;
}

// The zone offset of an instant as localtime_r gives it; 0 when the instant
// is beyond what it can represent.
std::int32_t zoneOffset(std::int64_t unixSeconds) {
    const auto tt = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (static_cast<std::int64_t>(tt) != unixSeconds || localtime_r(&tt, &tm) == nullptr) return 0;
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

// localtime_r takes a process-wide lock on every call, and a listing asks for
// one offset per entry. Each thread therefore remembers offsets per hour: an
// hour whose first and last second have the same offset is taken to keep it
// throughout (no zone changes its offset and back again within one hour).
// Hours with a change in them are never remembered. A change of TZ drops
// everything remembered, so that the answers stay those of localtime_r.
// Looking at TZ costs about as much as the rest, so LocalZone does it once
// for many instants.
class HourOffsets {
public:
    // Forgets every offset when TZ is not what it was at the last call.
    void SameZone() {
        const char* tz = std::getenv("TZ");
        const bool set = tz != nullptr;
        if (set == tzSet_ && (!set || tzText_ == tz)) return;
        tzSet_ = set;
        tzText_ = set ? tz : "";
        slots_.fill(Slot{});
    }

    // The offset in the zone seen at the last SameZone.
    std::int32_t OffsetAt(std::int64_t unixSeconds) {
        const std::int64_t hour = floorDiv(unixSeconds, kHour);
        Slot& slot = slots_[static_cast<std::uint64_t>(hour) % kSlots];
        if (slot.known && slot.hour == hour) return slot.offset;
        if (hour > kLastHour || hour < kFirstHour) return zoneOffset(unixSeconds);
        const std::int32_t first = zoneOffset(hour * kHour);
        const std::int32_t last = zoneOffset(hour * kHour + kHour - 1);
        if (first != last) return zoneOffset(unixSeconds);
        slot = Slot{.hour = hour, .offset = first, .known = true};
        return first;
    }

private:
    static constexpr std::int64_t kHour = 3600;
    static constexpr std::size_t kSlots = 64;
    // Hours whose seconds all fit time_t and a year localtime_r can hold.
    static constexpr std::int64_t kFirstHour = -(std::int64_t{1} << 40);
    static constexpr std::int64_t kLastHour = std::int64_t{1} << 40;

    struct Slot {
        std::int64_t hour = 0;
        std::int32_t offset = 0;
        bool known = false;
    };

    static std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
        const std::int64_t q = a / b;
        return q * b > a ? q - 1 : q;
    }

    std::array<Slot, kSlots> slots_{};
    bool tzSet_ = false;
    std::string tzText_;
};

HourOffsets& hourOffsets() {
    thread_local HourOffsets offsets;
    return offsets;
}

}  // namespace

LocalZone::LocalZone() { hourOffsets().SameZone(); }

Time LocalZone::At(std::int64_t unixSeconds, std::int32_t nanos) const {
    Time t;
    t.unixSeconds = unixSeconds;
    t.nanos = nanos;
    t.offsetSeconds = hourOffsets().OffsetAt(unixSeconds);
    return t;
}

Time LocalTime(std::int64_t unixSeconds, std::int32_t nanos) { return LocalZone().At(unixSeconds, nanos); }

Time Now() {
    const Time t = NowUTC();
    return LocalTime(t.unixSeconds, t.nanos);
}

Time NowUTC() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Time{.unixSeconds = ts.tv_sec, .nanos = static_cast<std::int32_t>(ts.tv_nsec)};
}

std::string FormatRFC3339(const Time& t) { return formatTime(t, 'T', true); }

void AppendRFC3339(std::string& out, const Time& t) { appendTime(out, t, 'T', true); }

std::string FormatDb(const Time& t) { return formatTime(t, ' ', false); }

Result<Time> ParseRFC3339(std::string_view text) {
    Scanner sc(text);
    Fields f;
    bool ok = sc.Digits(4, f.year) && sc.Take('-') && sc.Digits(2, f.month) && sc.Take('-') &&
              sc.Digits(2, f.day) && sc.Take('T') && sc.Digits(2, f.hour) && sc.Take(':') &&
              sc.Digits(2, f.minute) && sc.Take(':') && sc.Digits(2, f.second);
    if (ok && sc.Take('.')) ok = sc.Fraction(f.nanos);
    ok = ok && parseZone(sc, f, true) && sc.AtEnd();
    if (!ok) {
        return Fail(fmt::format("parsing time \"{}\": not an RFC 3339 time like 2006-01-02T15:04:05Z07:00",
                                text));
    }
    return assemble(f, text);
}

// Stored times are written in the one form FormatDb gives, but rows written by
// other tools may use the 'T' separator, omit seconds, the fraction or the
// zone (read as UTC), or carry only a date; all of these are read.
Result<Time> ParseDb(std::string_view text) {
    Scanner sc(text);
    Fields f;
    bool ok = sc.Digits(4, f.year) && sc.Take('-') && sc.Digits(2, f.month) && sc.Take('-') &&
              sc.Digits(2, f.day);
    if (ok && (sc.Take(' ') || sc.Take('T'))) {
        ok = sc.Digits(2, f.hour) && sc.Take(':') && sc.Digits(2, f.minute);
        if (ok && sc.Take(':')) {
            ok = sc.Digits(2, f.second);
            if (ok && sc.Take('.')) ok = sc.Fraction(f.nanos);
        }
        if (ok && !sc.AtEnd()) ok = parseZone(sc, f, true);
    }
    ok = ok && sc.AtEnd();
    if (!ok) return Fail(fmt::format("parsing time \"{}\": not a stored time", text));
    return assemble(f, text);
}

}  // namespace pellix::util
