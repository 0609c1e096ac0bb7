/*
 * Maps a file name's extension to the media type sent with the file, using a table built at
 * compile time, with no allocation and no state that changes. FileExtension cuts the extension out
 * of a name, and its result, dot included or empty, can go straight into MimeTypeByExtension. That
 * lowers the letters into a small stack buffer and binary-searches the table, falling back to
 * kDefaultMimeType when nothing matches.
 */
#include "http/mime.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "util/ascii.hpp"

namespace pellix::http {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Sorted by extension (lower case) so a lookup is a binary search.
constexpr std::array kTypes = std::to_array<Entry>({
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"apk", "application/vnd.android.package-archive"},
    {"ass", "text/plain; charset=utf-8"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/plain; charset=utf-8"},
    {"conf", "text/plain; charset=utf-8"},
    {"cpp", "text/plain; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"eot", "application/vnd.ms-fontobject"},
    {"epub", "application/epub+zip"},
    {"exe", "application/vnd.microsoft.portable-executable"},
    {"flac", "audio/flac"},
    {"flv", "video/x-flv"},
    {"gif", "image/gif"},
    {"go", "text/plain; charset=utf-8"},
    {"gz", "application/gzip"},
    {"h", "text/plain; charset=utf-8"},
    {"heic", "image/heic"},
    {"hpp", "text/plain; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"ini", "text/plain; charset=utf-8"},
    {"iso", "application/x-iso9660-image"},
    {"java", "text/plain; charset=utf-8"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"log", "text/plain; charset=utf-8"},
    {"lrc", "text/plain; charset=utf-8"},
    {"m3u8", "application/vnd.apple.mpegurl"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"php", "text/plain; charset=utf-8"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"py", "text/plain; charset=utf-8"},
    {"rar", "application/vnd.rar"},
    {"rmvb", "application/vnd.rn-realmedia-vbr"},
    {"rs", "text/plain; charset=utf-8"},
    {"rtf", "application/rtf"},
    {"sh", "text/plain; charset=utf-8"},
    {"sql", "text/plain; charset=utf-8"},
    {"srt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"swf", "application/x-shockwave-flash"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ts", "video/mp2t"},
    {"tsx", "text/plain; charset=utf-8"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"vtt", "text/vtt; charset=utf-8"},
    {"vue", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"wma", "audio/x-ms-wma"},
    {"wmv", "video/x-ms-wmv"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml; charset=utf-8"},
    {"xz", "application/x-xz"},
    {"yaml", "text/yaml; charset=utf-8"},
    {"yml", "text/yaml; charset=utf-8"},
    {"zip", "application/zip"},
});

// The order is by character value, so digits come before letters and a prefix before the longer
// key: "mp4" before "mpeg", "woff" before "woff2". An entry out of place could make the binary
// search miss keys that are there, so it stops the build instead. Upper-case keys and duplicates
// are not caught here: the first would never match a lowered key, and of two equal keys only the
// first is found.
static_assert(std::ranges::is_sorted(kTypes, {}, &Entry::first), "keep kTypes sorted");

// Longer than any extension in the table.
constexpr std::size_t kMaxExtension = 16;

}  // namespace

std::string_view MimeTypeByExtension(std::string_view ext) {
    // Only one dot is dropped: "." becomes empty and "..txt" becomes ".txt", and both end up with
    // the default type.
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    // The length check must precede the copy, since it keeps the loop inside lower. Exactly 16
    // characters still fit, as the view carries its size and needs no terminator.
    if (ext.empty() || ext.size() > kMaxExtension) return kDefaultMimeType;
    char lower[kMaxExtension];
    for (std::size_t i = 0; i < ext.size(); ++i) lower[i] = util::AsciiLower(ext[i]);
    std::string_view key(lower, ext.size());
    // This finds the first key not less than the wanted one, which may be another extension: "jpe"
    // lands on "jpeg". Hence the equality test, made only after the end is ruled out, where "zzz"
    // lands.
    auto it = std::ranges::lower_bound(kTypes, key, {}, &Entry::first);
    if (it == kTypes.end() || it->first != key) return kDefaultMimeType;
    // The view points at a string literal, not at the local buffer, so it stays valid after the
    // return.
    return it->second;
}

// The result is a view into name and lives no longer than its characters. Scanning from the back
// gives ".gz" for "a.tar.gz", the whole name for ".profile" and "." for "name.".
std::string_view FileExtension(std::string_view name) {
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == '.') return name.substr(i);
        // Stopping at either separator keeps a folder's dot from counting: "conf.d/readme" has no
        // extension.
        if (name[i] == '/' || name[i] == '\\') break;
    }
    return {};
}

}  // namespace pellix::http
