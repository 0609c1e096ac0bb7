#pragma once
// How a WebDAV method ends.

#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace pellix::webdav {

// The status the client sees (0 when the method has written the whole
// answer itself) and the error behind it, which only the log sees.
struct Outcome {
    int status = 0;
    Error error;
};

inline Outcome outcome(int status, std::string_view error = {}) {
    return Outcome{status, Error{std::string(error)}};
}

}  // namespace pellix::webdav
