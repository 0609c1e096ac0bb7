#pragma once
// Files and folders for the owner alone: the database holds passwords,
// peer servers' credentials and cloud drives' tokens, and the log names
// every client. Stateless functions, safe to call from any thread.

#include <string>

#include "util/result.hpp"

namespace pellix::util {

// Creates dir and its missing parents, each new one with mode 0700 (those
// that exist keep their mode: they may be shared, like /var/lib).
Result<void> CreateOwnerOnlyDirectories(const std::string& dir);

// Creates an empty file at path with mode 0600 when there is none.
Result<void> CreateOwnerOnlyFile(const std::string& path);

// Takes every permission of group and others off the file at path, when it
// exists and has any; whether it changed the mode.
Result<bool> RestrictToOwner(const std::string& path);

}  // namespace pellix::util
