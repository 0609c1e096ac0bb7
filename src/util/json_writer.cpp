#include "util/json_writer.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace pellix::util {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes copied unchanged when they stand alone: printable ASCII other than
// the quote and the backslash.
constexpr bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The length of the well-formed UTF-8 sequence at p (a byte >= 0x80), or, as
// a negative number, how many bytes its ill-formed start spans: the lead and
// any continuation bytes taken before the first one that does not fit. Each
// such span becomes one U+FFFD and the byte that broke it is read again on
// its own, as DumpJson's decoder does.
int sequenceAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;  // no overlong forms
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        if (p + i >= end) return -i;
        const unsigned char c = p[i];
        if (c < lo || c > hi) return -i;
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

void appendControl(std::string& out, unsigned char c) {
    switch (c) {
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.append(esc, sizeof esc);
}

// Whether none of the eight bytes at p needs a look: all plain. Names and
// paths are mostly plain, and this skips them a word at a time.
bool eightPlain(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto has = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };  // a zero byte
    const std::uint64_t control = (v - ones * 0x20) & ~v & highs;               // a byte below 0x20
    return ((v & highs) | control | has(v ^ (ones * '"')) | has(v ^ (ones * '\\'))) == 0;
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* const end = p + s.size();
    const unsigned char* run = p;  // start of bytes still to be copied as they are
    while (p < end) {
        if (end - p >= 8 && eightPlain(p)) {
            p += 8;
            continue;
        }
        if (plain(*p)) {
            ++p;
            continue;
        }
        if (*p >= 0x80) {
            const int n = sequenceAt(p, end);
            if (n > 0) {
                p += n;
                continue;
            }
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            out += kReplacement;
            p += -n;
        } else {
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            appendControl(out, *p);
            ++p;
        }
        run = p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
}

JsonWriter& JsonWriter::open(char bracket) {
    beforeValue();
    out_ += bracket;
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    out_ += bracket;
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::BeginObject() { return open('{'); }
JsonWriter& JsonWriter::EndObject() { return close('}'); }
JsonWriter& JsonWriter::BeginArray() { return open('['); }
JsonWriter& JsonWriter::EndArray() { return close(']'); }

// Separator and opening quote in one append: listings write a few million
// of these a second.
void JsonWriter::openQuote() {
    out_.append(needComma_ ? ",\"" : "\"", needComma_ ? 2 : 1);
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    openQuote();
    AppendJsonEscaped(out_, key);
    out_.append("\":", 2);
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view s) {
    openQuote();
    needComma_ = true;
    AppendJsonEscaped(out_, s);
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t v) {
    beforeValue();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
    beforeValue();
    if (v) {
        out_.append("true", 4);
    } else {
        out_.append("false", 5);
    }
    return *this;
}

JsonWriter& JsonWriter::Null() {
    beforeValue();
    out_ += "null";
    return *this;
}

// RFC 3339 texts hold digits, letters and punctuation only: nothing to escape.
JsonWriter& JsonWriter::Time(const util::Time& t) {
    openQuote();
    needComma_ = true;
    AppendRFC3339(out_, t);
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
    beforeValue();
    out_ += json;
    return *this;
}

}  // namespace pellix::util
