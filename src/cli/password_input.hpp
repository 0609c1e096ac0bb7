#pragma once
// Reading a new password for --reset-admin-password.

#include <string>

#include "util/result.hpp"

namespace pellix::cli {

// On a terminal: asks twice on standard error with echo off, and the two
// entries must match. Otherwise: the first line of standard input. Empty
// when nothing was given. Control characters and overlong input are errors.
Result<std::string> ReadNewPassword();

}  // namespace pellix::cli
