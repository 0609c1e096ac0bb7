#pragma once
// How a WebDAV method ends.

#include <string>
#include <string_view>

namespace pellix::webdav {

// The status the client sees (0 when the method has written the whole
// answer itself) and the error behind it, which only the log sees. A method
// that answers later (once an upload has arrived, say) returns Later() and
// ends through Handler::finish itself.
struct Outcome {
    int status = 0;
    std::string error;

    static Outcome Later() { return Outcome{-1, {}}; }
    bool IsLater() const { return status < 0; }
};

inline Outcome outcome(int status, std::string_view error = {}) { return Outcome{status, std::string(error)}; }

}  // namespace pellix::webdav
