/*
 * Turns request bodies and query strings into JSON values or forms, and form values into typed
 * members. DecodeByContentType picks the path: JSON is read, parsed and checked to be an object,
 * while the rest goes to DecodeForm, which splits a multipart or URL-encoded body or falls back to
 * the query string. Both form parsers collect fields through Form::Add, which keeps repeated
 * values in order, and the ReadField overloads later take the first one. The parsers work on views
 * of the text and copy what they store, so a form outlives the body it came from.
 */
#include "msg/decode.hpp"

#include <charconv>

#include <fmt/format.h>

#include "util/ascii.hpp"

namespace pellix::msg {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A header value of the form `type; name=value; name="quoted value"`, as
// Content-Type and Content-Disposition use it. Names are lower-cased.
struct HeaderValue {
    std::string type;
    std::map<std::string, std::string, std::less<>> params;

    // An absent parameter and an empty one both give an empty view; HasParam tells them apart. The
    // view points into params and is valid as long as this object is.
    std::string_view Param(std::string_view name) const {
        auto it = params.find(name);
        return it == params.end() ? std::string_view{} : std::string_view(it->second);
    }
    bool HasParam(std::string_view name) const { return params.contains(name); }
};

// One index walks the header and each loop checks it against the size, so a value cut short ends
// the scan without an error. For `form-data; name="a;b"` the type is form-data and name is a;b,
// because a ';' inside quotes is part of the value.
HeaderValue parseHeaderValue(std::string_view v) {
    HeaderValue out;
    const auto semi = v.find(';');
    out.type = util::AsciiLowered(trim(v.substr(0, semi)));
    std::size_t i = semi == std::string_view::npos ? v.size() : semi + 1;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == ';')) ++i;
        const std::size_t nameStart = i;
        while (i < v.size() && v[i] != '=' && v[i] != ';') ++i;
        std::string name = util::AsciiLowered(trim(v.substr(nameStart, i - nameStart)));
        std::string value;
        if (i < v.size() && v[i] == '=') {
            ++i;
            while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
            if (i < v.size() && v[i] == '"') {
                ++i;
                while (i < v.size() && v[i] != '"') {
                    // A backslash makes the next character literal, so an escaped quote does not
                    // end the value. A backslash that is the header's last character is kept as
                    // itself.
                    if (v[i] == '\\' && i + 1 < v.size()) ++i;
                    value += v[i++];
                }
                if (i < v.size()) ++i;  // closing quote
                while (i < v.size() && v[i] != ';') ++i;
            } else {
                const std::size_t valueStart = i;
                while (i < v.size() && v[i] != ';') ++i;
                value = std::string(trim(v.substr(valueStart, i - valueStart)));
            }
        }
        // A trailing ';' leaves an empty name, which is dropped here. When a name is repeated,
        // emplace keeps the first value.
        if (!name.empty()) out.params.emplace(std::move(name), std::move(value));
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form encoding: '+' is a blank and every '%' must start a valid escape.
Result<std::string> unescapeForm(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // A digit beyond the end counts as invalid, so a text ending in "%4" fails instead of
            // being read past its end.
            const int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
            const int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                return Fail(fmt::format("invalid URL escape \"{}\"", s.substr(i, 3)));
            }
            // For "%41" hi is 4 and lo is 1, giving 65, the letter A. The extra step of 2 and the
            // loop's own increment pass all three characters.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

Result<void> appendUrlEncoded(std::string_view text, Form& form) {
    while (!text.empty()) {
        const auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        // Moved past the pair before anything can skip it, so the empty pair in "a=1&&b=2" cannot
        // stall the loop.
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        // Tested on the raw text, so a semicolon escaped as %3B is still accepted inside a value.
        if (pair.find(';') != std::string_view::npos) return Fail("invalid semicolon separator in query");
        const auto eq = pair.find('=');
        // Split at the first '=' before unescaping: "a=b%3Dc=d" gives name a and value b=c=d.
        // Without '=', the whole pair is the name and the value is empty.
        auto name = unescapeForm(pair.substr(0, eq));
        if (!name) return Fail(name.error());
        auto value = unescapeForm(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!value) return Fail(value.error());
        form.Add(std::move(*name), std::move(*value));
    }
    return {};
}

// Skips the end of a boundary line: optional blanks, then CR LF or LF.
bool skipLineEnd(std::string_view body, std::size_t& pos) {
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // pos may equal the body's size, where substr gives an empty view; a larger pos would throw.
    // Callers start right after a delimiter found in the body, so it stays in range.
    if (body.substr(pos, 2) == "\r\n") {
        pos += 2;
        return true;
    }
    if (body.substr(pos, 1) == "\n") {
        pos += 1;
        return true;
    }
    // The end of the body does not count as a line end. pos may already have moved past blanks.
    return false;
}

// Whether a delimiter at pos is a real boundary line (followed by "--" or by
// the end of its line), not text that merely begins like one.
bool isBoundaryLine(std::string_view body, std::size_t afterDelim) {
    if (body.substr(afterDelim, 2) == "--") return true;
    // afterDelim is a copy, so skipping the line end here does not move the caller's position.
    return skipLineEnd(body, afterDelim);
}

// The next delimiter that starts a line at or after from, or npos.
std::size_t findDelimiter(std::string_view body, std::string_view delim, std::size_t from) {
    // With delimiter "--X", a content line "--XY" is passed over, and the search resumes one
    // character after the rejected match.
    for (std::size_t at = body.find(delim, from); at != std::string_view::npos; at = body.find(delim, at + 1)) {
        if ((at == 0 || body[at - 1] == '\n') && isBoundaryLine(body, at + delim.size())) return at;
    }
    return std::string_view::npos;
}

Result<std::string> readBody(http::Context& ctx) { return ctx.request.ReadBody(kMaxBodyBytes); }

Result<Form> queryForm(http::Context& ctx) {
    Form form;
    if (auto r = appendUrlEncoded(ctx.request.rawQuery, form); !r) return Fail(r.error());
    return form;
}

std::unexpected<Error> fieldError(std::string_view name, const std::string& value, std::string_view want) {
    return Fail(fmt::format("form field {}: cannot parse \"{}\" as {}", name, value, want));
}

template <class Int>
Result<void> readIntField(const Form& form, std::string_view name, Int& out, std::string_view want) {
    const std::string* v = form.Get(name);
    if (v == nullptr) return {};
    if (v->empty()) {
        // A field sent empty overwrites out with 0, unlike an absent one, which leaves the
        // default.
        out = 0;
        return {};
    }
    std::string_view digits(*v);
    // from_chars does not accept a leading '+', so it is removed first. The check after it keeps
    // "+-5" from being read as -5.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return fieldError(name, *v, want);
    }
    // Parsed into a local so that out keeps its value when the text is refused.
    Int parsed{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // Overflow sets ec, trailing text as in "12x" leaves end short of the last character, and a
    // lone "+" leaves no digits; all are errors.
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
        return fieldError(name, *v, want);
    }
    out = parsed;
    return {};
}

}  // namespace

// The pointer refers to a string inside the form, so it must not be kept across an Add to the same
// field, which may move the values.
const std::string* Form::Get(std::string_view name) const {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return nullptr;
    return &it->second.front();
}

Result<util::Json> DecodeJson(http::Context& ctx) {
    auto text = readBody(ctx);
    if (!text) return Fail(text.error());
    auto json = util::ParseJson(*text);
    if (!json) return Fail(json.error());
    if (auto r = util::ExpectObject(*json, "the request record"); !r) return Fail(r.error());
    return json;
}

Result<Form> ParseUrlEncoded(std::string_view text) {
    Form form;
    if (auto r = appendUrlEncoded(text, form); !r) return Fail(r.error());
    return form;
}

Result<Form> ParseMultipart(std::string_view body, std::string_view boundary) {
    if (boundary.empty()) return Fail("multipart: no boundary");
    const std::string delim = "--" + std::string(boundary);
    Form form;
    // Text before the first boundary line is skipped.
    std::size_t pos = findDelimiter(body, delim, 0);
    if (pos == std::string_view::npos) return Fail("multipart: no part starts with the boundary");
    for (;;) {
        std::size_t cur = pos + delim.size();
        // The closing delimiter ends the parse, and whatever follows it is ignored.
        if (body.substr(cur, 2) == "--") return form;
        if (!skipLineEnd(body, cur)) return Fail("multipart: malformed boundary line");

        // Part headers, up to an empty line.
        std::string disposition;
        for (;;) {
            const auto nl = body.find('\n', cur);
            if (nl == std::string_view::npos) return Fail("multipart: part headers do not end");
            std::string_view line = body.substr(cur, nl - cur);
            // Advanced before the empty-line test, so when the headers end cur already stands at
            // the first byte of the content.
            cur = nl + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) break;
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) return Fail("multipart: malformed part header");
            // Other part headers are skipped, and a repeated Content-Disposition replaces the one
            // before it.
            if (util::AsciiLowered(trim(line.substr(0, colon))) == "content-disposition") {
                disposition = std::string(trim(line.substr(colon + 1)));
            }
        }

        const std::size_t next = findDelimiter(body, delim, cur);
        if (next == std::string_view::npos) return Fail("multipart: body ends before the closing boundary");
        // The line break before the delimiter belongs to the delimiter.
        std::size_t end = next;
        // One line break at most is removed: "hi\r\n\r\n--X" keeps "hi\r\n". The comparisons with
        // cur stop an empty part from reaching back into its headers.
        if (end > cur && body[end - 1] == '\n') --end;
        if (end > cur && body[end - 1] == '\r') --end;

        const HeaderValue d = parseHeaderValue(disposition);
        const std::string_view name = d.Param("name");
        // A part without a usable name is dropped silently, not refused.
        if (d.type == "form-data" && !name.empty() && d.Param("filename").empty()) {
            form.Add(std::string(name), std::string(body.substr(cur, end - cur)));
        }
        pos = next;
    }
}

Result<Form> DecodeForm(http::Context& ctx) {
    const HeaderValue ct = parseHeaderValue(ctx.request.Header("Content-Type"));
    if (ct.type == "multipart/form-data") {
        const std::string_view boundary = ct.Param("boundary");
        // Checked before the body is read, so a request without a boundary fails early.
        if (boundary.empty()) return Fail("no multipart boundary param in Content-Type");
        auto body = readBody(ctx);
        if (!body) return Fail(body.error());
        return ParseMultipart(*body, boundary);
    }
    if (ct.type == "application/x-www-form-urlencoded") {
        auto body = readBody(ctx);
        if (!body) return Fail(body.error());
        auto form = ParseUrlEncoded(*body);
        if (!form) return form;
        // Query values are appended after the body's, so for body "a=1" and query "a=2" Get
        // returns 1.
        if (auto r = appendUrlEncoded(ctx.request.rawQuery, *form); !r) return Fail(r.error());
        return form;
    }
    return queryForm(ctx);
}

Result<Body> DecodeByContentType(http::Context& ctx) {
    Body out;
    const HeaderValue ct = parseHeaderValue(ctx.request.Header("Content-Type"));
    // A GET is sent to the form path even when it declares JSON, so its query string is what gets
    // decoded.
    if (ctx.request.method != "GET" && ct.type == "application/json") {
        auto json = DecodeJson(ctx);
        if (!json) return Fail(json.error());
        out.isJson = true;
        out.json = std::move(*json);
        return out;
    }
    auto form = DecodeForm(ctx);
    if (!form) return Fail(form.error());
    out.form = std::move(*form);
    return out;
}

Result<void> ReadField(const Form& form, std::string_view name, std::string& out) {
    // An empty value is assigned too, clearing whatever out held.
    if (const std::string* v = form.Get(name)) out = *v;
    return {};
}

Result<void> ReadField(const Form& form, std::string_view name, std::int64_t& out) {
    return readIntField(form, name, out, "an integer");
}

Result<void> ReadField(const Form& form, std::string_view name, std::uint64_t& out) {
    const std::string* v = form.Get(name);
    if (v != nullptr && !v->empty() && v->front() == '-') return fieldError(name, *v, "an unsigned integer");
    return readIntField(form, name, out, "an unsigned integer");
}

Result<void> ReadField(const Form& form, std::string_view name, bool& out) {
    const std::string* v = form.Get(name);
    if (v == nullptr) return {};
    // Spellings are matched exactly, so "tRUE" or "yes" is an error and not false.
    static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view kFalse[] = {"", "0", "f", "F", "FALSE", "false", "False"};
    for (std::string_view t : kTrue) {
        if (*v == t) {
            out = true;
            return {};
        }
    }
    for (std::string_view f : kFalse) {
        if (*v == f) {
            out = false;
            return {};
        }
    }
    return fieldError(name, *v, "a boolean");
}

}  // namespace pellix::msg
