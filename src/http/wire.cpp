/*
 * Produces small pieces of HTTP text from status codes, header values and the clock, and judges
 * text that came from a peer: targets, percent escapes, header names, folded lines and body
 * framing. The functions do not call one another, and apart from the date's cache they work on
 * their arguments alone. The checks report bad input through their result: false, a status to
 * answer with, or a ChunkHead value.
 */
#include "http/wire.hpp"

#include <ctime>

#include "http/headers.hpp"
#include "http/status.hpp"

namespace pellix::http::wire {

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The view points into this thread's buffer, which a call in a later second overwrites, so copy
// the text before keeping it or passing it to another thread.
std::string_view HttpDate() {
    thread_local std::time_t last = 0;
    thread_local char text[40];
    std::time_t now = std::time(nullptr);
    if (now != last) {
        last = now;
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    }
    return text;
}

bool ValidPercentEncoding(std::string_view s) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // Both digits must exist: in "%4" i is 0 and i + 2 equals the size 2, so it is refused
        // before s[2] could be read.
        if (i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

void AppendHeaderValue(std::string& out, std::string_view v) {
    // Only the appended part is scanned, so line ends already in out stay intact.
    const std::size_t start = out.size();
    out.append(v);
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
    }
}

bool ValidHeaderName(std::string_view n) {
    if (n.empty()) return false;
    for (unsigned char c : n) {
        if (c <= ' ' || c >= 127 || c == ':') return false;
    }
    return true;
}

std::string PlainError(int status, bool http10) {
    // Built first because the text is also the body, whose size goes into Content-Length.
    std::string text = std::to_string(status) + " " + std::string(StatusText(status));
    return std::string(http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(status) + " " +
           std::string(StatusText(status)) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
}

// Parts the target lacks are left untouched, not cleared: rawQuery without a "?", both for
// CONNECT's authority form. Callers should therefore pass empty strings.
bool SplitTarget(std::string_view method, std::string_view target, std::string& rawPath, std::string& rawQuery) {
    std::string_view t = target;
    if (t == "*") {
        rawPath.assign("*");
        return true;
    }
    if (!t.empty() && t[0] != '/') {
        auto startsWithI = [&](std::string_view p) { return t.size() >= p.size() && IEquals(t.substr(0, p.size()), p); };
        if (startsWithI("http://") || startsWithI("https://")) {
            std::size_t authority = t.find("://") + 3;
            std::size_t slash = t.find_first_of("/?", authority);
            t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
            if (!t.empty() && t[0] == '?') {
                rawPath.assign("/");
                rawQuery.assign(t.substr(1));
                return true;
            }
        } else if (method == "CONNECT") {
            // authority-form: no path at all; no route can match it.
            return true;
        } else {
            return false;
        }
    }
    std::size_t q = t.find('?');
    rawPath.assign(t.substr(0, q));
    if (q != std::string_view::npos) rawQuery.assign(t.substr(q + 1));
    return true;
}

bool HasObsFold(std::string_view head) {
    for (std::size_t lf = head.find('\n'); lf != std::string_view::npos && lf + 1 < head.size();
         lf = head.find('\n', lf + 1)) {
        if (head[lf + 1] == ' ' || head[lf + 1] == '\t') return true;
    }
    return false;
}

int FramingRefusal(std::optional<std::string_view> transferEncoding, bool hasContentLength, bool http10) {
    if (!transferEncoding) return 0;
    // An HTTP/1.0 recipient may not know the coding at all; RFC 9112 has
    // such a message's framing treated as faulty.
    if (hasContentLength || http10) return 400;
    // The codings in order, blanks around them and empty list elements
    // ignored.
    bool chunkedLast = false;
    // Remembered rather than refused at once, since the order decides the status: "gzip, chunked"
    // gives 501, but "chunked, gzip" gives 400.
    bool other = false;
    std::string_view rest = *transferEncoding;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view coding = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
        while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
        if (coding.empty()) continue;
        // Chunked twice, or anything after it, leaves the end of the body
        // to guesswork.
        if (chunkedLast) return 400;
        if (IEquals(coding, "chunked")) {
            chunkedLast = true;
        } else {
            other = true;
        }
    }
    // Also reached by an empty or blank-only field, and by "gzip" alone: without a final chunked
    // the body's end is unknown, so 400 goes before 501.
    if (!chunkedLast) return 400;
    return other ? 501 : 0;
}

ChunkHead CheckChunkHead(std::string_view bytes) {
    // The previous chunk's CRLF does not count towards the line's limit.
    if (bytes.starts_with("\r\n")) bytes.remove_prefix(2);
    const std::size_t lf = bytes.find('\n');
    // Until a line feed arrives, all the bytes count as the chunk line, so an endless line is
    // refused once 4097 bytes are held. After it, the remainder is measured as trailers.
    const std::size_t line = lf == std::string_view::npos ? bytes.size() : lf + 1;
    if (line > kChunkLineLimit) return ChunkHead::lineTooLong;
    if (bytes.size() - line > kTrailerLimit) return ChunkHead::trailersTooLong;
    return ChunkHead::ok;
}

}  // namespace pellix::http::wire
