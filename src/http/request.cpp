/*
 * Turns the raw text of a request into values handlers can use, and moves its body into a string
 * or a sink. Query lookups scan rawQuery anew on each call and decode as they go, so nothing is
 * cached and rawQuery stays as sent. ReadBody and the default Receive both pull 16 KiB pieces from
 * the same BodyReader until it returns 0, so bytes taken by one are gone for the other.
 */
#include "http/request.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace pellix::http {

namespace {

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Calls f(key, value) for each "key=value" piece of a raw query, both still
// encoded; f returns true to stop.
template <class F>
void eachQueryPair(std::string_view raw, F&& f) {
    while (!raw.empty()) {
        std::size_t amp = raw.find('&');
        std::string_view piece = raw.substr(0, amp);
        raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
        if (piece.empty()) continue;
        // Splits at the first '=' only: "a=b=c" gives key "a" and value "b=c", while "a" alone
        // gives an empty value.
        std::size_t eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        if (f(key, value)) return;
    }
}

}  // namespace

void PercentDecodeInto(std::string& out, std::string_view s, bool plusAsSpace) {
    // Text with nothing to decode is copied in one step. s must not view out, which is overwritten
    // before the rest of s is read.
    std::size_t first = 0;
    while (first < s.size() && s[first] != '%' && !(plusAsSpace && s[first] == '+')) ++first;
    out.assign(s.substr(0, first));
    if (first == s.size()) return;
    out.reserve(s.size());
    for (std::size_t i = first; i < s.size(); ++i) {
        char c = s[i];
        // Both digits must lie inside s: in "%4" the '%' is copied as it is, while "%2F" gives 2 *
        // 16 + 15 = 47, a '/'.
        if (c == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]);
            int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusAsSpace && c == '+' ? ' ' : c);
    }
}

std::string PercentDecode(std::string_view s, bool plusAsSpace) {
    std::string out;
    PercentDecodeInto(out, s, plusAsSpace);
    return out;
}

std::string EscapePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. A '%' is not in the kept
    // set, so it becomes "%25".
    for (unsigned char c : path) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        switch (c) {
            case '-': case '.': case '_': case '~':
            case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '@':
                keep = true;
                break;
            default:
                break;
        }
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string Request::Query(std::string_view name) const {
    std::string found;
    eachQueryPair(rawQuery, [&](std::string_view key, std::string_view value) {
        // Keys are compared decoded, so "a%62=1" answers to "ab". The first match ends the scan
        // even when its value is empty.
        if (PercentDecode(key, true) != name) return false;
        found = PercentDecode(value, true);
        return true;
    });
    return found;
}

bool Request::HasQuery(std::string_view name) const {
    bool found = false;
    eachQueryPair(rawQuery, [&](std::string_view key, std::string_view) {
        found = PercentDecode(key, true) == name;
        return found;
    });
    return found;
}

Result<void> FileBodySink::Write(std::string_view piece) {
    while (!piece.empty()) {
        ssize_t n = ::write(fd_, piece.data(), piece.size());
        // A signal before any byte was written is no failure; a short write continues with the
        // remainder below.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved at once, because later calls may change errno. Bytes written before the
            // failure stay counted in written_.
            writeErrno_ = errno;
            return Fail(std::string("write: ") + std::strerror(writeErrno_));
        }
        piece.remove_prefix(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
    return {};
}

void BodyReader::Receive(std::shared_ptr<BodySink> sink, BodyDone done) {
    std::array<char, 16384> piece;
    for (;;) {
        auto n = Read(piece.data(), piece.size());
        if (!n) return done(Fail(n.error()));
        if (*n == 0) return done({});
        // Each exit calls done once and leaves the loop; a sink error ends reading with the body's
        // remainder unread.
        if (auto r = sink->Write(std::string_view(piece.data(), *n)); !r) return done(r);
    }
}

Result<std::string> Request::ReadBody(std::size_t limit) const {
    std::string out;
    if (body == nullptr) return out;
    if (auto declared = body->DeclaredLength(); declared && *declared > limit) {
        return Fail("http: request body too large");
    }
    std::array<char, 16384> piece;
    for (;;) {
        auto n = body->Read(piece.data(), piece.size());
        if (!n) return Fail(n.error());
        if (*n == 0) return out;
        // The declared length may be absent, so the running total is checked too, before
        // appending. A body of exactly limit bytes passes.
        if (out.size() + *n > limit) return Fail("http: request body too large");
        out.append(piece.data(), *n);
    }
}

void Request::ClearHead() {
    method.clear();
    target.clear();
    path.clear();
    rawPath.clear();
    rawQuery.clear();
    basePath.clear();
    versionMajor = 1;
    versionMinor = 1;
    headers.Clear();
    // ReceiveBody uses this pointer unchecked, so a reader must be set again before the next
    // handler runs.
    body = nullptr;
}

std::string Request::DumpHead(bool withAuthorization) const {
    std::string out;
    out.reserve(256);
    out.append(method).append(" ").append(target).append(" HTTP/");
    out.append(std::to_string(versionMajor)).append(".").append(std::to_string(versionMinor)).append("\r\n");
    for (const auto& [name, value] : headers.Fields()) {
        out.append(name).append(": ");
        // Credentials never reach a log: the field stays visible, its value not.
        out.append(!withAuthorization && IEquals(name, "Authorization") ? std::string_view("*") : std::string_view(value));
        out.append("\r\n");
    }
    out.append("\r\n");
    return out;
}

}  // namespace pellix::http
