#pragma once
// A lost administrator password, mended by someone with access to the
// server's files (the command line's --reset-admin-password).

#include <string_view>

#include "util/result.hpp"

namespace pellix::logic {

// Sets a new password for the built-in administrator "admin" and moves its
// password stamp, which ends every sign-in made before. Creates the built-in
// accounts first when the database has none. An empty password is refused.
// May run while a server uses the same database.
Result<void> ResetAdminPassword(std::string_view password);

}  // namespace pellix::logic
