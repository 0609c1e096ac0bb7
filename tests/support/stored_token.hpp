#pragma once
// Reads what a server under test keeps in its database file, for checks the
// API does not show (it never sends a storage's token).

#include <string>

#include "support/e2e.hpp"

namespace pellix::support {

// The token column of the stored storage at mountPath; empty when none.
std::string StoredToken(const Pellix& server, const std::string& mountPath);

}  // namespace pellix::support
