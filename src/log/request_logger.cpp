#include <chrono>

#include <fmt/format.h>

#include "log/log.hpp"
#include "log/middleware.hpp"
#include "log/request_line.hpp"

namespace pellix::log {
namespace {

std::string_view trimSpace(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const std::size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The host of "host:port" ("[v6]:port" for IPv6); empty when it does not
// split that way.
std::string_view hostOf(std::string_view addr) {
    if (addr.starts_with('[')) {
        const std::size_t close = addr.find(']');
        if (close == std::string_view::npos || close + 1 >= addr.size() || addr[close + 1] != ':') return {};
        return addr.substr(1, close - 1);
    }
    const std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos || addr.find(':') != colon) return {};
    return addr.substr(0, colon);
}

}  // namespace

std::string RequestLogClientIP(const http::Request& request) {
    std::string_view forwarded = request.Header("X-Forwarded-For");
    std::string_view ip = trimSpace(forwarded.substr(0, forwarded.find(',')));
    if (ip.empty()) ip = trimSpace(request.Header("X-Real-IP"));
    if (!ip.empty()) return std::string(ip);
    return std::string(hostOf(trimSpace(request.remoteAddr)));
}

std::string RequestLine(int status, std::chrono::nanoseconds took, std::string_view clientIP,
                        std::string_view method, std::string_view path) {
    return fmt::format("[HTTP] | {:>3} | {:>13} | {:>15} | {:<7}  {}", status, FormatDuration(took), clientIP,
                       method, QuoteGo(path));
}

http::HandlerFunc RequestLogger() {
    return [](http::Context& ctx) {
        if (!Sugar().should_log(spdlog::level::info)) {
            ctx.Next();
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        // Handlers may rewrite the request; the line names what was asked.
        const std::string path = ctx.request.path;
        const std::string method = ctx.request.method;

        ctx.Next();

        const auto took = std::chrono::steady_clock::now() - start;
        Sugar().info("{}", RequestLine(ctx.writer.Status(), took, RequestLogClientIP(ctx.request), method, path));
    };
}

}  // namespace pellix::log
