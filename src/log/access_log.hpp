#pragma once
// The optional access log ([log] access_log): one line per request in the
// combined log format that log tools and fail2ban read,
//   host - user [time] "request line" status bytes "referer" "user agent"
// written when the answer has left, beside (not instead of) the request log.
//
// Lines go to a file writer of their own, rotated with the limits of the log
// file; each line is one write under that writer's lock, so requests never
// wait for one another beyond that write. Safe from any thread once
// InitAccessLog has run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "log/rotating_file.hpp"

namespace pellix::log {

// One request as the access log records it. Every text comes from the client
// or the accounts and is escaped when the line is made.
struct AccessEntry {
    std::string_view host;  // the client's address
    std::string_view user;  // the signed-in account; empty for none
    std::chrono::system_clock::time_point received;
    std::string_view method;
    std::string_view target;  // as RedactTarget gives it
    int versionMajor = 1;
    int versionMinor = 1;
    int status = 0;
    std::uint64_t bytes = 0;  // body bytes sent
    std::string_view referer;
    std::string_view userAgent;
};

// The line, without its line feed. Quotes, backslashes, control and
// non-ASCII bytes are written as backslash escapes (and blanks too in the
// unquoted user field), so no client can forge a line or a field; an empty
// field is "-", as is a byte count of 0. The time is local, with its offset.
std::string AccessLine(const AccessEntry& entry);

// The request target to record: the path as sent, and the query with the
// values of credentials (the signature of download links, tokens, passwords)
// replaced by "-", so that the log never hands out a working link.
std::string RedactTarget(std::string_view rawPath, std::string_view rawQuery);

// Opens the access log at path (the file itself at the first line). Called
// once at start-up; without it the access log is off.
void InitAccessLog(const std::string& path, RotationLimits limits);
bool AccessLogOn();

// Names the account a request signed in as; empty for none.
using AccountOf = std::function<std::string(const http::Context&)>;

// The middleware that writes the access log; install it only when
// AccessLogOn().
http::HandlerFunc AccessLogger(AccountOf accountOf);

}  // namespace pellix::log
