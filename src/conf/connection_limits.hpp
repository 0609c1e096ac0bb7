#pragma once
// The optional [server] keys that bound what clients may hold of the
// server: how long a connection may wait before its first byte, between
// requests and without progress, and how many may be open at once. Read
// from the current configuration; thread-safe once it is loaded.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "conf/setting_value.hpp"

namespace pellix::conf {

struct ConnectionLimits {
    // nullopt: the key is absent or not a usable value; the server's
    // default stands.
    std::optional<std::chrono::milliseconds> firstByteTimeout;  // first_byte_timeout
    std::optional<std::chrono::milliseconds> keepaliveTimeout;  // keepalive_timeout
    std::optional<std::chrono::milliseconds> stallTimeout;      // stall_timeout
    std::optional<std::size_t> maxConnections;                  // max_connections
};

// The limits of lookup's configuration; each value it cannot use is added
// to problems, when given (--check-config).
ConnectionLimits ReadConnectionLimits(const SettingLookup& lookup = CurrentSettings(),
                                      std::vector<std::string>* problems = nullptr);

}  // namespace pellix::conf
