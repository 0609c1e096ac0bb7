#include "conf/connection_limits.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "conf/conf.hpp"

namespace pellix::conf {

std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // At least a millisecond, at most a day: a limit, not a way to disable one.
    if (!std::isfinite(seconds) || seconds < 0.001 || seconds > 86400) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

namespace {

std::optional<std::chrono::milliseconds> seconds(std::string_view key) {
    auto raw = OptionalSetting("server", key);
    return raw ? ParseSeconds(*raw) : std::nullopt;
}

std::optional<std::size_t> count(std::string_view key) {
    auto raw = OptionalSetting("server", key);
    if (!raw) return std::nullopt;
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), n);
    if (ec != std::errc{} || end != raw->data() + raw->size() || n == 0) return std::nullopt;
    return n;
}

}  // namespace

ConnectionLimits ReadConnectionLimits() {
    return {seconds("first_byte_timeout"), seconds("keepalive_timeout"), seconds("stall_timeout"),
            count("max_connections")};
}

}  // namespace pellix::conf
