#pragma once
// Wire helpers of the HTTP transport that need no Asio: texts of the head,
// checks of the request target, canned refusals. Stateless and thread-safe
// (httpDate keeps a per-thread cache).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::http::wire {

// ASCII lower case, for error texts of the system's own.
std::string Lower(std::string s);

// The Date header value, formatted at most once per second per thread.
std::string_view HttpDate();

bool ValidPercentEncoding(std::string_view s);

// Header values must not end the line early: CR and LF become blanks.
void AppendHeaderValue(std::string& out, std::string_view v);
bool ValidHeaderName(std::string_view n);

// A whole plain-text refusal that closes the connection.
std::string PlainError(int status, bool http10);

// Splits the request target into raw path and raw query; false when the
// target is not a form a server accepts.
bool SplitTarget(std::string_view method, std::string_view target, std::string& rawPath, std::string& rawQuery);

// ---- how a request's body is framed (RFC 9112, sections 5.2, 6 and 7.1) ----

// True when a line of the head begins with a blank: an obsolete folded
// continuation of the field above. Joining it to that field would let an
// intermediary that reads it differently see other fields than the server.
bool HasObsFold(std::string_view head);

// The status that refuses a request for its framing, or 0 when it is sound.
// transferEncoding holds the request's Transfer-Encoding field lines joined
// with commas (nullopt when it has none). Chunked must be the only coding and
// come last: a body that ends where some other coding says, or that comes
// with a Content-Length too, is read differently by different servers, and
// a message could hide another behind it. A coding before chunked (gzip,
// say) is one the server does not undo: 501.
int FramingRefusal(std::optional<std::string_view> transferEncoding, bool hasContentLength, bool http10);

// A chunked body's bytes before each chunk's data: the CRLF that ends the
// previous chunk's data (none before the first), the chunk line (size and
// extensions) and its CRLF; after the last chunk, the trailer fields and
// the empty line. The server holds them until they are whole, so they are
// bounded.
inline constexpr std::size_t kChunkLineLimit = 4 * 1024;  // with its CRLF
inline constexpr std::size_t kTrailerLimit = 64 * 1024;
enum class ChunkHead { ok, lineTooLong, trailersTooLong };
// Judges those bytes, whole or the part that has arrived so far.
ChunkHead CheckChunkHead(std::string_view bytes);

}  // namespace pellix::http::wire
