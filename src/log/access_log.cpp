/*
 * Turns each HTTP request into one access log line. InitAccessLog sets the shared logger pointer,
 * which must happen before requests are served, as the pointer has no lock. The handler from
 * AccessLogger copies what it needs from the request, runs the rest of the chain, asks for the
 * account and registers a callback with the response writer. That callback receives status and
 * byte count, has AccessLine build the text and passes it to the logger.
 */
#include "log/access_log.hpp"

#include <time.h>

#include <array>
#include <memory>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>

#include "http/client_address.hpp"
#include "log/line_format.hpp"
#include "util/ascii.hpp"
#include "util/escape.hpp"

namespace pellix::log {
namespace {

// Never destroyed: request threads may still write while the process exits.
spdlog::logger* accessLog = nullptr;

// Query parameters whose values open something: the signature of a
// download link, and the names under which a token or password could come.
constexpr std::array<std::string_view, 6> kSecretParameters = {
    "sig", "token", "access_token", "refresh_token", "password", "pwd",
};

// The name is percent-decoded before comparing, so "%74oken" counts as "token", and case is
// ignored. Only whole names match: "mytoken" does not.
bool isSecretParameter(std::string_view rawName) {
    const std::string name = http::PercentDecode(rawName, true);
    for (std::string_view secret : kSecretParameters) {
        if (util::AsciiEqualFold(name, secret)) return true;
    }
    return false;
}

// A field inside quotes.
std::string quotedField(std::string_view text) {
    return text.empty() ? "\"-\"" : "\"" + util::EscapeForDisplay(text) + "\"";
}

// A field without quotes: a blank would split it in two.
std::string bareField(std::string_view text) {
    // An empty field still needs a mark, or every later field would move one place to the left for
    // a reader splitting at blanks.
    if (text.empty()) return "-";
    std::string out;
    for (char c : util::EscapeForDisplay(text)) {
        if (c == ' ') {
            out += "\\x20";
        } else {
            out += c;
        }
    }
    return out;
}

// "10/Oct/2000:13:55:36 -0700", local time.
std::string clfTime(std::chrono::system_clock::time_point when) {
    // Fixed English names, because strftime would follow the process locale.
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    struct tm tm{};
    ::localtime_r(&t, &tm);
    // tm_gmtoff is in seconds east of UTC. The sign is taken off before dividing, since the
    // remainder of a negative number is negative too: -12600 gives -210 minutes, magnitude 210,
    // and so "-0330".
    const long offset = tm.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{:02}/{}/{:04}:{:02}:{:02}:{:02} {}{:02}{:02}", tm.tm_mday, kMonths[tm.tm_mon],
                       tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                       magnitude / 60, magnitude % 60);
}

}  // namespace

// Method, target and version are joined before quoting, so a quote in any of them is escaped
// within the one request field. The lone "-" after the host is the format's identity field, which
// is not filled here.
std::string AccessLine(const AccessEntry& e) {
    const std::string request =
        fmt::format("{} {} HTTP/{}.{}", e.method, e.target, e.versionMajor, e.versionMinor);
    return fmt::format("{} - {} [{}] {} {} {} {} {}", bareField(e.host), bareField(e.user), clfTime(e.received),
                       quotedField(request), e.status, e.bytes == 0 ? std::string("-") : std::to_string(e.bytes),
                       quotedField(e.referer), quotedField(e.userAgent));
}

// Works on the raw text, so everything but the secret values stays as sent: "/d" with
// "a=1&sig=abc&b" gives "/d?a=1&sig=-&b". A piece without "=" has no value to hide and is copied
// whole.
std::string RedactTarget(std::string_view rawPath, std::string_view rawQuery) {
    std::string out(rawPath);
    if (rawQuery.empty()) return out;
    out += '?';
    bool first = true;
    while (true) {
        const std::size_t amp = rawQuery.find('&');
        std::string_view piece = rawQuery.substr(0, amp);
        if (!first) out += '&';
        first = false;
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos && isSecretParameter(piece.substr(0, eq))) {
            out.append(piece.substr(0, eq + 1)).append("-");
        } else {
            out.append(piece);
        }
        // Ending on the missing "&" rather than on an empty rest keeps a trailing separator:
        // "a=1&" comes out unchanged.
        if (amp == std::string_view::npos) break;
        rawQuery.remove_prefix(amp + 1);
    }
    return out;
}

void InitAccessLog(const std::string& path, RotationLimits limits) {
    auto sink = std::make_shared<RotatingFileSink>(path, limits);
    // The line is the whole entry: no time, level or tab of the log's own.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
    // The logger is set up completely before the pointer is set, because a non-null pointer is
    // what AccessLogOn and the callback take as ready.
    auto* logger = new spdlog::logger("access", std::move(sink));
    logger->set_level(spdlog::level::info);
    // A failed write is reported on standard error and does not disturb the request.
    logger->set_error_handler([](const std::string& what) { ReportWriteError(std::chrono::system_clock::now(), what); });
    accessLog = logger;
}

bool AccessLogOn() { return accessLog != nullptr; }

http::HandlerFunc AccessLogger(AccountOf accountOf) {
    return [accountOf = std::move(accountOf)](http::Context& ctx) {
        const http::Request& req = ctx.request;
        const auto received = std::chrono::system_clock::now();
        // Handlers may rewrite the request; the line names what was asked.
        std::string method = req.method;
        std::string target = RedactTarget(req.basePath + req.rawPath, req.rawQuery);
        std::string host = http::ClientIP(req);
        // Owning copies, because the callback uses them after this handler has returned.
        std::string referer(req.Header("Referer"));
        std::string userAgent(req.Header("User-Agent"));
        const int major = req.versionMajor;
        const int minor = req.versionMinor;

        ctx.Next();

        // Known once the chain has run: a sign-in at /admin/login names its
        // account only when it succeeded.
        std::string user = accountOf(ctx);
        // The callback holds values only; neither ctx nor req is captured, so it does not depend
        // on their lifetime.
        ctx.writer.AtEnd([=, method = std::move(method), target = std::move(target), host = std::move(host),
                          referer = std::move(referer), userAgent = std::move(userAgent),
                          user = std::move(user)](int status, std::uint64_t bytes) {
            if (accessLog == nullptr) return;
            // The entry's views point into the captured strings, which outlive the building of the
            // line.
            const std::string line = AccessLine(AccessEntry{.host = host,
                                                            .user = user,
                                                            .received = received,
                                                            .method = method,
                                                            .target = target,
                                                            .versionMajor = major,
                                                            .versionMinor = minor,
                                                            .status = status,
                                                            .bytes = bytes,
                                                            .referer = referer,
                                                            .userAgent = userAgent});
            // The line goes in as an argument, not as the format, so braces sent by a client are
            // plain text.
            accessLog->info("{}", line);
        });
    };
}

}  // namespace pellix::log
