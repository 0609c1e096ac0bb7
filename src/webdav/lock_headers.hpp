#pragma once
// The two request headers of the lock protocol: "If" (lists of conditions
// that name locks) and "Timeout" (how long a lock lasts).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "webdav/lock_system.hpp"

namespace pellix::webdav {

inline constexpr std::string_view kErrInvalidTimeout = "webdav: invalid timeout";

// One list of an "If" header. All its conditions belong together; any one
// list of the header may satisfy it.
struct ifList {
    std::string resourceTag;  // empty for an untagged list
    std::vector<Condition> conditions;
};

// Untagged lists "(...) (...)" or tagged ones "<url> (...) <url> (...)";
// each list holds conditions "[Not] <token>", "[Not] word" or "[Not] [etag]".
// Nothing for a header of any other form.
std::optional<std::vector<ifList>> parseIfHeader(std::string_view header);

// An empty header and "Infinite" mean no expiry (kNoExpiry); "Second-N" with
// N of any length means N seconds, at most 4294967295. Only the text before the first
// "," counts. Anything else fails with kErrInvalidTimeout.
Result<LockDuration> parseTimeout(std::string_view header);

}  // namespace pellix::webdav
