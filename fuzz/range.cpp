// Ranged and conditional answers: the Range header with If-Range and the
// other preconditions, against a representation whose size, time and entity
// tag the input chooses. What is sent must be exactly the bytes the answer's
// own headers announce.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "http/fileserve.hpp"
#include "support/memory_http.hpp"

using namespace pellix;
using fuzz::Require;

namespace {

// Serves a generated text of 0 to 300 letters through ServeContent, with conditional and range
// headers drawn from the input, and judges the recorded answer by its status. A 206 with a
// Content-Range goes to CheckPart, which compares the sent bytes with the slice of the text the
// header names. A 206 without one is walked by CheckMultipart, which hands each part to the same
// CheckPart. For HEAD, a 206 is judged by its headers alone.
std::uint64_t Number(std::string_view s) {
    std::uint64_t v = 0;
    // The error code is dropped: text with no leading digit, or a number too large for 64 bits,
    // leaves v at 0, and "12a" gives 12.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// "bytes first-last/size" into its numbers; false for any other form.
bool ParseContentRange(std::string_view cr, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total) {
    const std::size_t dash = cr.find('-'), slash = cr.find('/');
    if (!cr.starts_with("bytes ") || dash == std::string_view::npos || slash == std::string_view::npos) return false;
    first = Number(cr.substr(6, dash - 6));
    last = Number(cr.substr(dash + 1, slash - dash - 1));
    total = Number(cr.substr(slash + 1));
    return true;
}

void CheckPart(std::string_view cr, std::string_view sent, const std::string& content, std::string_view range) {
    std::uint64_t first = 0, last = 0, total = 0;
    Require(ParseContentRange(cr, first, last, total), "Content-Range form", cr);
    // Has to pass before the slice below is taken: last - first + 1 would wrap for a reversed
    // range, and substr throws when first is past the end. With empty content no range can pass.
    Require(first <= last && last < content.size(), "a range lies inside the representation", range, cr);
    Require(total == content.size(), "Content-Range names the size", cr);
    // Both ends are inclusive, so 2-4 is three bytes, "cde". The comparison also fails when extra
    // bytes were sent.
    Require(sent == std::string_view(content).substr(first, last - first + 1), "a part holds its range", range, cr);
}

// Every part of a multipart/byteranges body holds what its Content-Range
// says, and the body ends with the closing delimiter.
void CheckMultipart(std::string_view body, std::string_view boundary, const std::string& content,
                    std::string_view range) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string closing = "\r\n" + delimiter + "--\r\n";
    Require(body.starts_with(delimiter) && body.ends_with(closing), "multipart body framing", range);
    // With the closing delimiter and its leading line break cut off, the body ends at the last
    // part's final byte, so reaching body.size() ends the loop.
    body.remove_suffix(closing.size());
    int parts = 0;
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t headEnd = body.find("\r\n\r\n", at);
        Require(headEnd != std::string_view::npos, "a part has a head", range);
        const std::string_view head = body.substr(at, headEnd - at);
        const std::size_t crAt = head.find("Content-Range: ");
        Require(crAt != std::string_view::npos, "a part names its range", range);
        // 15 is the length of "Content-Range: ". If this is the last header of the part, no line
        // break follows within head and the next line keeps the whole remainder.
        std::string_view cr = head.substr(crAt + 15);
        cr = cr.substr(0, cr.find("\r\n"));
        std::uint64_t first = 0, last = 0, total = 0;
        Require(ParseContentRange(cr, first, last, total), "Content-Range form", cr);
        const std::size_t dataAt = headEnd + 4;
        // A reversed range gets length 0 instead of wrapping around, and CheckPart then reports
        // it. The length comes from the header, not from a search for the next delimiter.
        const std::size_t length = last >= first ? last - first + 1 : 0;
        // Checked first because substr would silently shorten a part that runs past the end.
        Require(dataAt + length <= body.size(), "a part is complete", range, cr);
        CheckPart(cr, body.substr(dataAt, length), content, range);
        at = dataAt + length;
        if (at < body.size()) {
            Require(body.substr(at).starts_with("\r\n" + delimiter + "\r\n"), "parts are delimited", range);
            // Skips the line break, so the next round starts on the delimiter just as the first
            // one did.
            at += 2;
        }
        ++parts;
    }
    // A single range has to be answered with a Content-Range header in the main head, not as
    // multipart.
    Require(parts >= 2, "a multipart answer has several parts", range);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::string content(in.ConsumeIntegralInRange<std::size_t>(0, 300), 'x');
    // The letters repeat every 26 bytes, so a part taken from the wrong place differs unless it is
    // shifted by a multiple of 26.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    const bool head = in.ConsumeBool();
    const bool withTag = in.ConsumeBool();
    const std::int64_t modified = in.ConsumeIntegralInRange<std::int64_t>(0, 4'000'000'000);

    support::MemoryExchange ex(head ? "HEAD" : "GET", "/f.bin");
    for (const char* name : {"Range", "If-Range", "If-Match", "If-None-Match", "If-Modified-Since",
                             "If-Unmodified-Since"}) {
        if (in.ConsumeBool()) ex.request.headers.Set(name, in.ConsumeRandomLengthString(80));
    }
    // Set before ServeContent runs, since the tag is not among its arguments and can reach it only
    // through the response headers.
    if (withTag) ex.writer.Header().Set("ETag", "\"abc\"");
    util::Time mod;
    mod.unixSeconds = modified;
    http::MemoryContent body(content);
    http::ServeContent(ex.ctx, "f.bin", mod, body);

    const auto& w = ex.writer;
    const std::string range(ex.request.headers.GetOr("Range"));
    switch (w.status) {
        case 304:
        case 412:
            break;
        case 200:
            // HEAD must send no body, yet the length announced below is the full size for both
            // methods.
            Require(head ? w.body.empty() : w.body == content, "200 sends the whole representation", range);
            Require(w.Get("Content-Length") == std::to_string(content.size()), "200 announces its length", range);
            break;
        case 416:
            Require(w.Get("Content-Range") == "bytes */" + std::to_string(content.size()),
                    "416 names the representation's size", range, w.Get("Content-Range"));
            break;
        case 206: {
            const std::string length = w.Get("Content-Length");
            // Skipped for HEAD, where the announced length describes bytes that are not sent.
            if (!head) Require(length == std::to_string(w.body.size()), "206 sends what it announces", range, length);
            const std::string cr = w.Get("Content-Range");
            // The header's presence tells a single range from a multipart answer, whose parts each
            // carry their own.
            if (!cr.empty()) {
                if (head) Require(cr.starts_with("bytes "), "Content-Range form", cr);
                else CheckPart(cr, w.body, content, range);
                break;
            }
            const std::string type = w.Get("Content-Type");
            constexpr std::string_view kMultipart = "multipart/byteranges; boundary=";
            Require(type.starts_with(kMultipart), "206 without Content-Range is multipart", range, type);
            if (!head) CheckMultipart(w.body, std::string_view(type).substr(kMultipart.size()), content, range);
            break;
        }
        default:
            fuzz::Violated("unexpected status", range, std::to_string(w.status));
    }
    return 0;
}
