#pragma once
// The optional [server] keys that bound what clients may hold of the
// server: how long a connection may wait before its first byte, between
// requests and without progress, and how many may be open at once. Read
// from the current configuration; thread-safe once it is loaded.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace pellix::conf {

struct ConnectionLimits {
    // nullopt: the key is absent or not a usable value; the server's
    // default stands.
    std::optional<std::chrono::milliseconds> firstByteTimeout;  // first_byte_timeout
    std::optional<std::chrono::milliseconds> keepaliveTimeout;  // keepalive_timeout
    std::optional<std::chrono::milliseconds> stallTimeout;      // stall_timeout
    std::optional<std::size_t> maxConnections;                  // max_connections
};

ConnectionLimits ReadConnectionLimits();

// Seconds, fractions allowed ("0.5"), above 0; nullopt for anything else.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text);

}  // namespace pellix::conf
