/*
 * Builds XML output in two layers. The free functions append escaped text and tags to a string the
 * caller owns; Writer uses them on its own buffer and hands full pieces to a sink. Start, End,
 * Text and Raw each finish in spill(), which sends only whole pieces, so the caller must end with
 * Flush() or the tail is never sent.
 */
#include "webdav/xml/writer.hpp"

#include <cstdint>
#include <utility>

namespace pellix::webdav::xml {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool allowedInXML(std::uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0
// when the bytes there are not one.
std::size_t decodeUTF8(std::string_view s, std::size_t i, std::uint32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Refuses a sequence cut short by the end of s, before the loop below would read past it.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The minimum refuses overlong forms: C0 AF decodes to 0x2F, below 0x80, so it does not pass
    // as a second spelling of "/".
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
    // Names are mostly printable ASCII needing no escape: such runs are
    // copied whole instead of a character at a time.
    const auto plain = [](char c) {
        // Bytes from 0x80 up fail this test whether char is signed (they are negative) or
        // unsigned, so they reach the decoder.
        return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (plain(text[i])) {
            std::size_t j = i + 1;
            while (j < text.size() && plain(text[j])) ++j;
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        char ch = text[i];
        switch (ch) {
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&#34;"; ++i; continue;
            case '\'': out += "&#39;"; ++i; continue;
            // A parser turns a literal tab or line break in an attribute into a space, and a
            // carriage return in text into a line feed; as references they survive.
            case '\t': out += "&#x9;"; ++i; continue;
            case '\n': out += "&#xA;"; ++i; continue;
            case '\r': out += "&#xD;"; ++i; continue;
            default: break;
        }
        std::uint32_t cp = 0;
        std::size_t len = decodeUTF8(text, i, cp);
        if (len == 0) {
            // Steps one byte only, so a valid character right after a bad byte is kept. A cut-off
            // E2 82 gives two replacements.
            out += kReplacement;
            ++i;
        } else {
            if (allowedInXML(cp)) {
                out.append(text.substr(i, len));
            } else {
                out += kReplacement;
            }
            i += len;
        }
    }
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendEscaped(out, text);
    return out;
}

namespace {

void appendQualified(std::string& out, const Name& name) {
    if (name.Space == kDAV) {
        out += "D:";
    } else if (!name.Space.empty()) {
        out += "E:";
    }
    out += name.Local;
}

}  // namespace

void AppendStartTag(std::string& out, const Name& name, std::string_view lang) {
    out += '<';
    appendQualified(out, name);
    // E is declared again on each such element, because its meaning changes with the namespace and
    // no ancestor is known here.
    if (!name.Space.empty() && name.Space != kDAV) {
        out += " xmlns:E=\"";
        AppendEscaped(out, name.Space);
        out += '"';
    }
    if (!lang.empty()) {
        out += " xml:lang=\"";
        AppendEscaped(out, lang);
        out += '"';
    }
    out += '>';
}

void AppendEndTag(std::string& out, const Name& name) {
    out += "</";
    appendQualified(out, name);
    out += '>';
}

Writer::Writer(Sink sink, std::size_t bufferSize) : sink_(std::move(sink)), bufferSize_(bufferSize) {
    buf_.reserve(bufferSize_);
}

Result<void> Writer::Start(const Name& name, std::string_view lang) {
    AppendStartTag(buf_, name, lang);
    return spill();
}

Result<void> Writer::End(const Name& name) {
    AppendEndTag(buf_, name);
    return spill();
}

Result<void> Writer::Text(std::string_view text) {
    AppendEscaped(buf_, text);
    return spill();
}

Result<void> Writer::Raw(std::string_view xml) {
    buf_.append(xml);
    return spill();
}

Result<void> Writer::spill() {
    // With a size of 4096 and 10000 bytes waiting, two pieces go out and 1808 bytes stay. A piece
    // may end inside a tag or a character.
    while (buf_.size() >= bufferSize_) {
        if (auto r = sink_(std::string_view(buf_).substr(0, bufferSize_)); !r) return r;
        buf_.erase(0, bufferSize_);
    }
    return {};
}

Result<void> Writer::Flush() {
    if (buf_.empty()) return {};
    auto r = sink_(buf_);
    // Emptied even when the sink failed, so another Flush() does not send the same bytes again.
    buf_.clear();
    return r;
}

}  // namespace pellix::webdav::xml
