#pragma once
// How a WebDAV method ends.

#include <string>
#include <string_view>

namespace pellix::webdav {

// The status the client sees (0 when the method has written the whole
// answer itself) and the error behind it, which only the log sees unless
// shown is set: then it is also the answer's body, for refusals whose
// reason the client needs (a write where the tree would not show it). A method
// that answers later (once an upload has arrived, say) returns Later() and
// ends through Handler::finish itself.
struct Outcome {
    int status = 0;
    std::string error;
    bool shown = false;

    static Outcome Later() { return Outcome{-1, {}}; }
    bool IsLater() const { return status < 0; }
};

inline Outcome outcome(int status, std::string_view error = {}) { return Outcome{status, std::string(error)}; }
// A refusal that tells the client why.
inline Outcome explained(int status, std::string why) { return Outcome{status, std::move(why), true}; }

}  // namespace pellix::webdav
