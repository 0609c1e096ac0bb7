/*
 * Answers a request for one piece of content over HTTP, with conditional requests and byte ranges.
 * ServeContent drives it: it gathers the validators (entity tag and modification time), lets the
 * precondition functions decide between going on, 304 and 412, and then picks the whole content,
 * one range or a multipart body. The helpers beneath it set status and headers before the first
 * body byte, because the length is announced up front. Bytes leave through the content's Send, so
 * files and memory share one path. A date formatter and a parser for three date forms serve the
 * time-based conditions.
 */
#include "http/fileserve.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "http/mime.hpp"
#include "util/calendar.hpp"

namespace pellix::http {

namespace {

// More range items than this in one Range header is no player or download
// manager but a broken client or an attempt to make us do busy work; the
// header is then ignored and the whole representation sent.
constexpr std::size_t kMaxRangeItems = 200;

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The digit check comes first because from_chars alone would take a leading minus. A value too
// large for int fails through ec.
bool readNumber(std::string_view s, int& out) {
    if (s.empty()) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

int monthIndex(std::string_view name) {
    for (std::size_t i = 0; i < kMonthNames.size(); ++i)
        if (kMonthNames[i] == name) return static_cast<int>(i) + 1;
    return 0;
}

// "08:49:37"
bool readClock(std::string_view s, int& h, int& mi, int& sec) {
    return s.size() == 8 && s[2] == ':' && s[5] == ':' && readNumber(s.substr(0, 2), h) &&
           readNumber(s.substr(3, 2), mi) && readNumber(s.substr(6, 2), sec);
}

std::optional<std::int64_t> makeTime(int year, int month, int day, int h, int mi, int sec) {
    // Second 60 is let through for leap seconds and runs over: 23:59:60 gives the same value as
    // 00:00:00 of the next day. Negative fields need no test, since readNumber takes digits only.
    if (month < 1 || month > 12 || day < 1 || day > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    return util::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + h * 3600 +
           mi * 60 + sec;
}

std::string_view trimOWS(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// --- entity tags -----------------------------------------------------------

struct EntityTag {
    bool weak = false;
    std::string_view opaque;  // with its quotes
};

// Takes one entity-tag from the front of s; nullopt when s does not start
// with one.
std::optional<EntityTag> takeETag(std::string_view& s) {
    EntityTag tag;
    // Works on a copy of the view, so s moves past the tag only on success.
    std::string_view rest = s;
    if (rest.starts_with("W/")) {
        tag.weak = true;
        rest.remove_prefix(2);
    }
    if (rest.size() < 2 || rest.front() != '"') return std::nullopt;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const auto ch = static_cast<unsigned char>(rest[i]);
        if (ch == '"') {
            // For W/"a1", "b2" the tag is weak with opaque "a1", quotes included, and s is left at
            // the comma.
            tag.opaque = rest.substr(0, i + 1);
            s = rest.substr(i + 1);
            return tag;
        }
        // etagc = %x21 / %x23-7E / obs-text
        if (ch < 0x21 || ch == 0x7f) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<EntityTag> parseOwnETag(std::string_view value) {
    value = trimOWS(value);
    auto tag = takeETag(value);
    if (!tag || !trimOWS(value).empty()) return std::nullopt;
    return tag;
}

// A weak tag promises equivalent content, not equal bytes, so it cannot vouch for a byte range or
// an If-Match: here W/"a" does not even match W/"a".
bool strongMatch(const EntityTag& a, const EntityTag& b) {
    return !a.weak && !b.weak && a.opaque == b.opaque;
}
bool weakMatch(const EntityTag& a, const EntityTag& b) { return a.opaque == b.opaque; }

// Whether a list header ("*" or #entity-tag) names the representation whose
// tag is own. A list that stops parsing counts up to where it stopped.
template <class Match>
bool listMatches(std::string_view list, const std::optional<EntityTag>& own, Match match) {
    while (true) {
        list = trimOWS(list);
        if (list.empty()) return false;
        if (list.front() == ',') {
            list.remove_prefix(1);
            continue;
        }
        // The star matches even when own is empty, so for content without a tag If-Match: * passes
        // and If-None-Match: * fails.
        if (list.front() == '*') return true;
        auto tag = takeETag(list);
        if (!tag) return false;
        if (own && match(*tag, *own)) return true;
    }
}

// --- preconditions ---------------------------------------------------------

enum class Cond { None, True, False };

struct Validators {
    std::optional<EntityTag> etag;
    std::optional<std::int64_t> modified;  // whole seconds
};

Cond ifMatch(const Request& r, const Validators& v) {
    auto h = r.headers.Get("If-Match");
    // None stands for an absent header and lets ServeContent turn to If-Unmodified-Since. Once the
    // header is there the answer is True or False, and content without a tag fails unless the list
    // reaches a star.
    if (!h) return Cond::None;
    return listMatches(*h, v.etag, strongMatch) ? Cond::True : Cond::False;
}

Cond ifUnmodifiedSince(const Request& r, const Validators& v) {
    auto h = r.headers.Get("If-Unmodified-Since");
    if (!h || !v.modified) return Cond::None;
    auto date = ParseHTTPDate(*h);
    // An unreadable date counts as if the header had not been sent, so it does not cause a 412.
    if (!date) return Cond::None;
    return *v.modified <= *date ? Cond::True : Cond::False;
}

Cond ifNoneMatch(const Request& r, const Validators& v) {
    auto h = r.headers.Get("If-None-Match");
    if (!h) return Cond::None;
    // The senses are swapped against ifMatch: a hit means the client already has this
    // representation, hence False. Weak comparison is enough, as no bytes will be joined.
    return listMatches(*h, v.etag, weakMatch) ? Cond::False : Cond::True;
}

Cond ifModifiedSince(const Request& r, const Validators& v) {
    auto h = r.headers.Get("If-Modified-Since");
    if (!h || !v.modified) return Cond::None;
    auto date = ParseHTTPDate(*h);
    if (!date) return Cond::None;
    return *v.modified <= *date ? Cond::False : Cond::True;
}

Cond ifRange(const Request& r, const Validators& v) {
    auto h = r.headers.Get("If-Range");
    if (!h) return Cond::None;
    std::string_view value = trimOWS(*h);
    if (value.starts_with('"') || value.starts_with("W/")) {
        auto tag = parseOwnETag(value);
        // False means the client's partial copy may be of something else, so ServeContent drops
        // Range and sends the whole. A weak tag on either side ends there as well.
        return tag && v.etag && strongMatch(*tag, *v.etag) ? Cond::True : Cond::False;
    }
    auto date = ParseHTTPDate(value);
    // Equality, not order: the bytes the client holds fit neither an older nor a newer file. An
    // unreadable date gives False here, unlike in the other date conditions.
    return date && v.modified && *date == *v.modified ? Cond::True : Cond::False;
}

// --- ranges ----------------------------------------------------------------

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return start + length; }
};

enum class RangeOutcome { Ignore, Unsatisfiable, Ranges };

// Digits only; values beyond 64 bits saturate, which makes them lie past
// any representation's end.
bool readPosition(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    out = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tested before multiplying, as the product would wrap. After 1844674407370955161, a digit
        // 5 gives exactly the largest value, while 6 saturates; further digits then keep it there.
        if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            out = std::numeric_limits<std::uint64_t>::max();
        } else {
            out = out * 10 + digit;
        }
    }
    return true;
}

// Parses a Range header against a representation of size bytes (size > 0).
// Unsatisfiable items are dropped; the outcome is Unsatisfiable when the
// header is malformed or nothing is left.
RangeOutcome parseRanges(std::string_view header, std::uint64_t size, std::vector<ByteRange>& out) {
    const auto eq = header.find('=');
    if (eq == std::string_view::npos || !IEquals(trimOWS(header.substr(0, eq)), "bytes"))
        return RangeOutcome::Ignore;
    std::string_view set = header.substr(eq + 1);
    std::size_t items = 0;
    // With size 1000, "bytes=0-499,-200" yields {0, 500} and {800, 200}. A malformed item fails
    // the whole header, even after good ones.
    while (!set.empty()) {
        const auto comma = set.find(',');
        std::string_view item = trimOWS(set.substr(0, comma));
        set = comma == std::string_view::npos ? std::string_view{} : set.substr(comma + 1);
        if (item.empty()) continue;
        if (++items > kMaxRangeItems) return RangeOutcome::Ignore;
        const auto dash = item.find('-');
        if (dash == std::string_view::npos) return RangeOutcome::Unsatisfiable;
        std::string_view firstText = item.substr(0, dash);
        std::string_view lastText = item.substr(dash + 1);
        if (firstText.empty()) {
            std::uint64_t suffix = 0;
            if (!readPosition(lastText, suffix)) return RangeOutcome::Unsatisfiable;
            if (suffix == 0) continue;
            // A suffix longer than the content means all of it: "-5000" of 1000 bytes gives {0,
            // 1000}. Without the min, size - length would wrap.
            const std::uint64_t length = std::min(suffix, size);
            out.push_back({size - length, length});
            continue;
        }
        std::uint64_t first = 0;
        if (!readPosition(firstText, first)) return RangeOutcome::Unsatisfiable;
        std::uint64_t last = size - 1;
        if (!lastText.empty()) {
            if (!readPosition(lastText, last)) return RangeOutcome::Unsatisfiable;
            // Compared before last is cut to the size. With 1000 bytes, "2000-3000" is well formed
            // and only gets dropped below; cut first, its last would be 999 and the whole header
            // would look malformed.
            if (last < first) return RangeOutcome::Unsatisfiable;
            last = std::min(last, size - 1);
        }
        // Has to come before the length is computed: with first past the end, last - first + 1
        // would be zero or wrap.
        if (first >= size) continue;
        out.push_back({first, last - first + 1});
    }
    if (out.empty()) return RangeOutcome::Unsatisfiable;
    return RangeOutcome::Ranges;
}

// Overlapping or touching ranges are merged so that no answer is larger than
// the representation; otherwise the parts keep the order they were asked in.
void coalesce(std::vector<ByteRange>& ranges) {
    if (ranges.size() < 2) return;
    std::vector<ByteRange> sorted = ranges;
    std::ranges::sort(sorted, {}, &ByteRange::start);
    std::vector<ByteRange> merged;
    merged.reserve(sorted.size());
    for (const ByteRange& r : sorted) {
        // Sorted by start, a range can only meet the last merged one. Since end() is one past the
        // last byte, <= also joins neighbours: {0, 500} and {500, 100} become {0, 600}. The max
        // below covers a range lying wholly inside the one before it.
        if (!merged.empty() && r.start <= merged.back().end()) {
            ByteRange& m = merged.back();
            m.length = std::max(m.end(), r.end()) - m.start;
        } else {
            merged.push_back(r);
        }
    }
    // An equal count means nothing was joined, and the request's order stands. If even one pair
    // was joined, the parts go out in ascending order.
    if (merged.size() != ranges.size()) ranges = std::move(merged);
}

// The header names the last byte, not the one after it: {0, 500} of 1000 gives "bytes 0-499/1000".
// The length must be above zero, which parseRanges sees to.
std::string contentRange(const ByteRange& r, std::uint64_t size) {
    return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.end() - 1) + "/" + std::to_string(size);
}

std::string randomBoundary() {
    // One generator per thread needs no lock. Two draws of 64 bits give 16 hex digits each, four
    // bits to a digit.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string b(32, '0');
    for (std::size_t i = 0; i < b.size(); i += 16) {
        std::uint64_t bits = gen();
        for (std::size_t j = 0; j < 16; ++j, bits >>= 4) b[i + j] = kHex[bits & 15];
    }
    return b;
}

// --- answers ---------------------------------------------------------------

bool isGetOrHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

void notModified(ResponseWriter& w) {
    Headers& h = w.Header();
    h.Remove("Content-Type");
    h.Remove("Content-Length");
    h.Remove("Content-Encoding");
    // Last-Modified helps caches only when there is no ETag to go by.
    if (h.Has("ETag")) h.Remove("Last-Modified");
    w.SetStatus(304);
    (void)w.WriteHead();
}

// Answers that carry no part of the representation drop the headers that
// describe it (a download's Content-Disposition included).
void failWith(Context& c, int status, std::string_view text) {
    // Just these four are taken away: a Content-Range set beforehand survives, which the 416
    // answer relies on.
    Headers& h = c.writer.Header();
    h.Remove("Content-Type");
    h.Remove("Content-Length");
    h.Remove("Content-Encoding");
    h.Remove("Content-Disposition");
    c.String(status, "text/plain; charset=utf-8", text);
}

// For failures once a Content-Length is set: the announced bytes may not all come, and on a
// connection kept open the client would take the next answer for the rest of this one.
void abandon(ResponseWriter& w) { w.CloseAfterResponse(); }

// One part of a body produced after the handler returned: the text before
// it, then length bytes of the content from start.
struct Part {
    std::string head;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// Queues the parts and then tail from the loop, one part per call, as the
// client takes them: however many parts, and however slow the reader, the
// handler's thread is free at once. A part is queued as a reference (a
// piece of a file, or bytes lent), so the answer holds little memory.
void produceParts(ResponseWriter& w, const Content& content, std::vector<Part> parts, std::string tail) {
    // The callback runs after the handler has returned, when content may be gone, so it needs a
    // hold of its own. Without one the answer is given up.
    std::shared_ptr<const Content> kept = content.Keep();
    if (!kept) return abandon(w);
    w.Stream([kept = std::move(kept), parts = std::move(parts), tail = std::move(tail),
              next = std::size_t{0}](ResponseWriter& out) mutable -> Result<bool> {
        // Two parts take three calls: the first two each send a head and its bytes and return true
        // for more to come, the third sends tail and returns false. The position is kept in the
        // lambda between calls, hence mutable.
        if (next < parts.size()) {
            const Part& p = parts[next++];
            if (auto r = out.Write(p.head); !r) return Fail(r.error());
            if (auto r = kept->Send(out, p.start, p.length); !r) return Fail(r.error());
            return true;
        }
        if (auto r = out.Write(tail); !r) return Fail(r.error());
        return false;
    });
}

void sendPiece(ResponseWriter& w, const Content& content, std::uint64_t start, std::uint64_t length) {
    if (!content.Send(w, start, length)) abandon(w);
}

void sendWhole(Context& c, const Content& content, bool bodyless) {
    ResponseWriter& w = c.writer;
    w.Header().Set("Content-Length", std::to_string(content.Size()));
    w.SetStatus(200);
    // No body write follows in these cases to bring the head out, so it is written explicitly. A
    // HEAD answer still names the full length.
    if (bodyless || content.Size() == 0) {
        if (!w.WriteHead()) abandon(w);
        return;
    }
    sendPiece(w, content, 0, content.Size());
}

void sendOneRange(Context& c, const Content& content, const ByteRange& r, bool bodyless) {
    ResponseWriter& w = c.writer;
    w.Header().Set("Content-Range", contentRange(r, content.Size()));
    w.Header().Set("Content-Length", std::to_string(r.length));
    w.SetStatus(206);
    if (bodyless) {
        if (!w.WriteHead()) abandon(w);
        return;
    }
    sendPiece(w, content, r.start, r.length);
}

void sendMultipart(Context& c, const Content& content, const std::vector<ByteRange>& ranges,
                   std::string_view partType, bool bodyless) {
    ResponseWriter& w = c.writer;
    const std::string boundary = randomBoundary();
    std::vector<Part> parts;
    parts.reserve(ranges.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // The line break before a boundary belongs to the boundary, not to the part's bytes, so
        // later heads bring their own; the first has nothing before it to end.
        std::string head = i == 0 ? "--" : "\r\n--";
        head += boundary;
        head += "\r\n";
        if (!partType.empty()) {
            head += "Content-Type: ";
            head += partType;
            head += "\r\n";
        }
        head += "Content-Range: " + contentRange(ranges[i], content.Size()) + "\r\n\r\n";
        total += head.size() + ranges[i].length;
        parts.push_back(Part{std::move(head), ranges[i].start, ranges[i].length});
    }
    std::string tail = "\r\n--" + boundary + "--\r\n";
    // The sum must match what produceParts writes byte for byte, so a head or tail must not change
    // once counted. The tail comes to 40 bytes: 4 before the boundary, 32 for it and 4 after.
    total += tail.size();

    w.Header().Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    w.Header().Set("Content-Length", std::to_string(total));
    w.SetStatus(206);
    if (bodyless) {
        if (!w.WriteHead()) abandon(w);
        return;
    }
    produceParts(w, content, std::move(parts), std::move(tail));
}

}  // namespace

Result<void> FileContent::Send(ResponseWriter& w, std::uint64_t offset, std::uint64_t length) const {
    return w.SendFile(fd_, offset, length);
}

Result<void> MemoryContent::Send(ResponseWriter& w, std::uint64_t offset, std::uint64_t length) const {
    // substr throws for an offset past the end; one equal to the size is accepted and lends an
    // empty view. A length reaching too far is cut by substr.
    if (offset > data_.size()) return Fail("range beyond content");
    return w.Lend(data_.substr(offset, length));
}

// The caller sets ETag, Content-Type and Content-Disposition beforehand if it wants them; name
// only serves to find a type by its extension.
void ServeContent(Context& c, std::string_view name, const util::Time& modTime, const Content& content) {
    const Request& r = c.request;
    ResponseWriter& w = c.writer;
    Headers& h = w.Header();

    Validators v;
    // A time of zero, also in Unix seconds, counts as unknown: no Last-Modified is set here, and
    // If-Modified-Since and If-Unmodified-Since are passed over.
    if (!modTime.IsZero() && modTime.unixSeconds != 0) {
        v.modified = modTime.unixSeconds;
        h.Set("Last-Modified", FormatHTTPDateText(modTime.unixSeconds).view());
    }
    // A copy: the parsed tag points into it while headers keep changing.
    // Kept per thread so that its room is reused (an answer is served
    // whole on one thread, one at a time).
    thread_local std::string ownTag;
    ownTag.assign(h.GetOr("ETag"));
    if (!ownTag.empty()) v.etag = parseOwnETag(ownTag);

    // The order of RFC 9110, section 13.2.2.
    Cond cond = ifMatch(r, v);
    // Dates are looked at only where the matching tag header is absent, as tags are the finer
    // measure: two changes within one second share a date.
    if (cond == Cond::None) cond = ifUnmodifiedSince(r, v);
    if (cond == Cond::False) {
        failWith(c, 412, "precondition failed");
        return;
    }
    cond = ifNoneMatch(r, v);
    if (cond == Cond::False) {
        // A match tells GET and HEAD to use their copy; for other methods it means the client's
        // condition for acting does not hold.
        if (isGetOrHead(r)) {
            notModified(w);
        } else {
            failWith(c, 412, "precondition failed");
        }
        return;
    }
    if (cond == Cond::None && isGetOrHead(r) && ifModifiedSince(r, v) == Cond::False) {
        notModified(w);
        return;
    }

    // A type the handler set is copied: the fields' text moves as they change.
    std::string setType;
    std::string_view type;
    if (auto set = h.Get("Content-Type")) {
        setType = *set;
        type = setType;
    } else {
        type = MimeTypeByExtension(FileExtension(name));
        h.Set("Content-Type", type);
    }
    h.Set("Accept-Ranges", "bytes");
    const bool bodyless = r.method == "HEAD";
    const std::uint64_t size = content.Size();

    auto range = r.headers.Get("Range");
    // An empty representation has no satisfiable range, yet players ask for
    // "bytes=0-" of everything: they get the (empty) whole.
    if (!range || !isGetOrHead(r) || size == 0 || ifRange(r, v) == Cond::False) {
        sendWhole(c, content, bodyless);
        return;
    }
    std::vector<ByteRange> ranges;
    switch (parseRanges(*range, size, ranges)) {
        case RangeOutcome::Ignore:
            sendWhole(c, content, bodyless);
            return;
        case RangeOutcome::Unsatisfiable:
            h.Set("Content-Range", "bytes */" + std::to_string(size));
            failWith(c, 416, "range not satisfiable");
            return;
        case RangeOutcome::Ranges:
            break;
    }
    // Merging may leave one range: "bytes=0-499,500-999" goes out as a plain 206 without a
    // multipart wrapper. ranges is not empty here, since parseRanges reports that as
    // Unsatisfiable.
    coalesce(ranges);
    if (ranges.size() == 1) {
        sendOneRange(c, content, ranges.front(), bodyless);
    } else {
        sendMultipart(c, content, ranges, type, bodyless);
    }
}

HTTPDate FormatHTTPDateText(std::int64_t unixSeconds) {
    std::int64_t days = unixSeconds / 86400;
    std::int64_t secs = unixSeconds % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 gives day 0 and -1
    // seconds, which becomes day -1, 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    const auto [year, month, day] = util::CivilFromDays(days);
    // 11 is 4 for Thursday plus 7, which keeps the sum positive for negative days. Day 9075 (6
    // November 1994) gives 3 + 11 = 14, so 0, Sunday; day -1 gives 10, so 3, Wednesday.
    const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // Written by hand: snprintf costs more than the rest of a small file's
    // answer head.
    HTTPDate out;
    auto put = [&out](std::string_view piece) {
        piece.copy(out.text.data() + out.size, piece.size());
        out.size += piece.size();
    };
    auto two = [&out](unsigned v) {
        out.text[out.size++] = static_cast<char>('0' + v / 10 % 10);
        out.text[out.size++] = static_cast<char>('0' + v % 10);
    };
    put(kDayNames[weekday]);
    put(", ");
    two(day);
    put(" ");
    put(kMonthNames[month - 1]);
    put(" ");
    // Four digits are written as two pairs, 1994 as 19 and 94. Other years do not fit that shape
    // and are written as plain numbers.
    if (year < 0 || year > 9999) {
        out.size = static_cast<std::size_t>(
            std::to_chars(out.text.data() + out.size, out.text.data() + out.text.size(), year).ptr - out.text.data());
    } else {
        two(static_cast<unsigned>(year / 100));
        two(static_cast<unsigned>(year % 100));
    }
    put(" ");
    two(static_cast<unsigned>(secs / 3600));
    put(":");
    two(static_cast<unsigned>(secs / 60 % 60));
    put(":");
    two(static_cast<unsigned>(secs % 60));
    put(" GMT");
    return out;
}

std::string FormatHTTPDate(std::int64_t unixSeconds) { return std::string(FormatHTTPDateText(unixSeconds).view()); }

std::optional<std::int64_t> ParseHTTPDate(std::string_view s) {
    s = trimOWS(s);
    int year = 0, day = 0, h = 0, mi = 0, sec = 0;
    int month = 0;
    const auto comma = s.find(',');
    // The comma's place tells the forms apart: after a three-letter day, after a full day name, or
    // none at all. In each branch the length is tested before the fixed offsets that rely on it.
    if (comma == 3) {
        // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
        if (s.size() != 29 || s.substr(4, 1) != " " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
            s.substr(25) != " GMT")
            return std::nullopt;
        // Must be the name of some day, but whether it fits the date is not looked at.
        if (std::ranges::find(kDayNames, s.substr(0, 3)) == kDayNames.end()) return std::nullopt;
        month = monthIndex(s.substr(8, 3));
        if (!readNumber(s.substr(5, 2), day) || !readNumber(s.substr(12, 4), year) ||
            !readClock(s.substr(17, 8), h, mi, sec))
            return std::nullopt;
    } else if (comma != std::string_view::npos) {
        // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
        if (std::ranges::find(kLongDayNames, s.substr(0, comma)) == kLongDayNames.end()) return std::nullopt;
        std::string_view rest = s.substr(comma + 1);
        if (rest.size() != 23 || rest[0] != ' ' || rest[3] != '-' || rest[7] != '-' || rest[10] != ' ' ||
            rest.substr(19) != " GMT")
            return std::nullopt;
        month = monthIndex(rest.substr(4, 3));
        if (!readNumber(rest.substr(1, 2), day) || !readNumber(rest.substr(8, 2), year) ||
            !readClock(rest.substr(11, 8), h, mi, sec))
            return std::nullopt;
        // A two-digit year is placed between 1970 and 2069: 94 gives 1994, 69 gives 2069.
        year += year < 70 ? 2000 : 1900;
    } else {
        // asctime: Sun Nov  6 08:49:37 1994
        if (s.size() != 24 || s[3] != ' ' || s[7] != ' ' || s[10] != ' ' || s[19] != ' ') return std::nullopt;
        if (std::ranges::find(kDayNames, s.substr(0, 3)) == kDayNames.end()) return std::nullopt;
        month = monthIndex(s.substr(4, 3));
        std::string_view dayText = s.substr(8, 2);
        // A day below 10 is padded with a blank here, which readNumber would refuse.
        if (dayText.front() == ' ') dayText.remove_prefix(1);
        if (!readNumber(dayText, day) || !readClock(s.substr(11, 8), h, mi, sec) ||
            !readNumber(s.substr(20, 4), year))
            return std::nullopt;
    }
    // One test for all three forms: monthIndex gives 0 for an unknown name.
    if (month == 0) return std::nullopt;
    return makeTime(year, month, day, h, mi, sec);
}

}  // namespace pellix::http
