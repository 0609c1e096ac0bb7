// Durations and quoted texts written the way the request log has always
// shown them, so existing log readers keep parsing the lines.

#include <cstdint>
#include <string>

#include "log/log.hpp"

namespace pellix::log {
namespace {

// Writes v / 10^prec with its fraction trimmed of trailing zeros (and no
// point at all when the fraction is zero) in front of tail; gives v / 10^prec.
std::uint64_t prependFraction(std::string& tail, std::uint64_t v, int prec) {
    std::string frac;
    bool significant = false;
    for (int i = 0; i < prec; ++i) {
        const auto digit = static_cast<char>('0' + v % 10);
        significant = significant || digit != '0';
        if (significant) frac.insert(frac.begin(), digit);
        v /= 10;
    }
    if (significant) tail.insert(0, "." + frac);
    return v;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
    const std::int64_t n = d.count();
    if (n == 0) return "0s";
    const bool neg = n < 0;
    // Negating through unsigned keeps the most negative value representable.
    std::uint64_t u = neg ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);

    std::string out;
    if (u < 1'000'000'000) {
        int prec = 0;
        if (u < 1'000) {
            out = "ns";
        } else if (u < 1'000'000) {
            out = "\u00b5s";
            prec = 3;
        } else {
            out = "ms";
            prec = 6;
        }
        u = prependFraction(out, u, prec);
        out.insert(0, std::to_string(u));
    } else {
        out = "s";
        u = prependFraction(out, u, 9);
        out.insert(0, std::to_string(u % 60));
        u /= 60;
        if (u > 0) {
            out.insert(0, std::to_string(u % 60) + "m");
            u /= 60;
            if (u > 0) out.insert(0, std::to_string(u) + "h");
        }
    }
    if (neg) out.insert(0, "-");
    return out;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes one well-formed UTF-8 sequence at s[i]; gives its length, or 0
// when the bytes there are not valid UTF-8 (overlong forms, surrogates and
// values beyond U+10FFFF included).
std::size_t decodeRune(std::string_view s, std::size_t i, char32_t& r) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        r = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, r = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, r = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, r = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        r = (r << 6) | (b & 0x3F);
    }
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
    return len;
}

// Whether a rune is shown as it stands: letters, marks, numbers, punctuation,
// symbols and the ASCII space. Controls, format characters, other spaces,
// line and paragraph separators, private-use code points and
// noncharacters are escaped; code points not yet assigned count as printable.
bool isPrintRune(char32_t r) {
    if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return false;
    if (r < 0xA0) return true;
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range kNotPrint[] = {
        {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
        {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},
        {0x2066, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    if ((r & 0xFFFE) == 0xFFFE) return false;  // U+xFFFE and U+xFFFF of every plane
    for (const Range& range : kNotPrint) {
        if (r >= range.lo && r <= range.hi) return false;
    }
    return true;
}

void appendHex(std::string& out, char32_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

std::string QuoteGo(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        char32_t r = 0;
        const std::size_t len = decodeRune(s, i, r);
        if (len == 0) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[i]), 2);
            ++i;
            continue;
        }
        if (r == '"' || r == '\\') {
            out += '\\';
            out += static_cast<char>(r);
        } else if (isPrintRune(r)) {
            out.append(s.substr(i, len));
        } else {
            switch (r) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (r < 0x20 || r == 0x7F) {
                        out += "\\x";
                        appendHex(out, r, 2);
                    } else if (r < 0x10000) {
                        out += "\\u";
                        appendHex(out, r, 4);
                    } else {
                        out += "\\U";
                        appendHex(out, r, 8);
                    }
            }
        }
        i += len;
    }
    out += '"';
    return out;
}

}  // namespace pellix::log
