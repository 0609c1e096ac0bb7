#pragma once
// Wire helpers of the HTTP transport that need no Asio: texts of the head,
// checks of the request target, canned refusals. Stateless and thread-safe
// (httpDate keeps a per-thread cache).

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

}  // namespace pellix::http::wire
