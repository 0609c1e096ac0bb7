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
        const std::string path = ctx.request.path;
        const std::string method = ctx.request.method;

        ctx.Next();

        const auto took = std::chrono::steady_clock::now() - start;
        Sugar().info("{}", RequestLine(ctx.writer.Status(), took, http::ClientIP(ctx.request), method, path));
    };
}

}  // namespace pellix::log
