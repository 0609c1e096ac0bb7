#include "webdav/etag.hpp"

namespace pellix::webdav {

namespace {

void appendSignedHex(std::string& out, std::int64_t v) {
    // The magnitude of INT64_MIN does not fit a signed number.
    std::uint64_t mag = static_cast<std::uint64_t>(v);
    if (v < 0) {
        out += '-';
        mag = ~mag + 1;
    }
    char digits[16];
    char* first = digits + sizeof digits;
    do {
        *--first = "0123456789abcdef"[mag & 0xF];
        mag >>= 4;
    } while (mag != 0);
    out.append(first, digits + sizeof digits);
}

}  // namespace

void AppendEntityTag(std::string& out, const util::Time& modTime, std::int64_t size) {
    // Nanoseconds since 1970 in 64 bits, wrapping outside the years 1678
    // to 2262 instead of overflowing.
    const auto nanos = static_cast<std::int64_t>(static_cast<std::uint64_t>(modTime.unixSeconds) * 1'000'000'000u +
                                                 static_cast<std::uint64_t>(modTime.nanos));
    out += '"';
    appendSignedHex(out, nanos);
    appendSignedHex(out, size);
    out += '"';
}

std::string entityTag(const util::Time& modTime, std::int64_t size) {
    std::string out;
    AppendEntityTag(out, modTime, size);
    return out;
}

}  // namespace pellix::webdav
