#pragma once
// How a WebDAV method ends.

#include <string>
#include <string_view>

namespace pellix::webdav {

// The status the client sees (0 when the method has written the whole
// answer itself) and the error behind it, which only the log sees.
struct Outcome {
    int status = 0;
    std::string error;
};

inline Outcome outcome(int status, std::string_view error = {}) { return Outcome{status, std::string(error)}; }

}  // namespace pellix::webdav
