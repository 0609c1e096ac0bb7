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

std::uint64_t Number(std::string_view s) {
    std::uint64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::string content(in.ConsumeIntegralInRange<std::size_t>(0, 300), 'x');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    const bool head = in.ConsumeBool();
    const bool withTag = in.ConsumeBool();
    const std::int64_t modified = in.ConsumeIntegralInRange<std::int64_t>(0, 4'000'000'000);

    support::MemoryExchange ex(head ? "HEAD" : "GET", "/f.bin");
    for (const char* name : {"Range", "If-Range", "If-Match", "If-None-Match", "If-Modified-Since",
                             "If-Unmodified-Since"}) {
        if (in.ConsumeBool()) ex.request.headers.Set(name, in.ConsumeRandomLengthString(80));
    }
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
            Require(head ? w.body.empty() : w.body == content, "200 sends the whole representation", range);
            Require(w.Get("Content-Length") == std::to_string(content.size()), "200 announces its length", range);
            break;
        case 416:
            Require(w.Get("Content-Range") == "bytes */" + std::to_string(content.size()),
                    "416 names the representation's size", range, w.Get("Content-Range"));
            break;
        case 206: {
            const std::string length = w.Get("Content-Length");
            if (!head) Require(length == std::to_string(w.body.size()), "206 sends what it announces", range, length);
            const std::string cr = w.Get("Content-Range");
            if (cr.empty()) {
                Require(w.Get("Content-Type").starts_with("multipart/byteranges; boundary="),
                        "206 without Content-Range is multipart", range);
                break;
            }
            // "bytes first-last/size"
            const std::size_t dash = cr.find('-'), slash = cr.find('/');
            Require(cr.starts_with("bytes ") && dash != std::string::npos && slash != std::string::npos,
                    "Content-Range form", cr);
            const std::uint64_t first = Number(std::string_view(cr).substr(6, dash - 6));
            const std::uint64_t last = Number(std::string_view(cr).substr(dash + 1, slash - dash - 1));
            Require(first <= last && last < content.size(), "a range lies inside the representation", range, cr);
            Require(Number(std::string_view(cr).substr(slash + 1)) == content.size(), "Content-Range size", cr);
            if (!head) Require(w.body == content.substr(first, last - first + 1), "206 sends the range", range, cr);
            break;
        }
        default:
            fuzz::Violated("unexpected status", range, std::to_string(w.status));
    }
    return 0;
}
