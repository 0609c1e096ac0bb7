#include <chrono>

#include <fmt/format.h>

#include "http/client_address.hpp"
#include "log/log.hpp"
#include "log/middleware.hpp"
#include "log/request_line.hpp"

namespace pellix::log {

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
        const std::string path = ctx.request.basePath + ctx.request.path;
        const std::string method = ctx.request.method;

        ctx.Next();

        // The answer may still be leaving (a download sent from the event
        // loop, a body still arriving): the line is written when it is done,
        // with its final status.
        ctx.writer.AtEnd([start, method, path, ip = http::ClientIP(ctx.request)](int status, std::uint64_t) {
            const auto took = std::chrono::steady_clock::now() - start;
            Sugar().info("{}", RequestLine(status, took, ip, method, path));
        });
    };
}

}  // namespace pellix::log
