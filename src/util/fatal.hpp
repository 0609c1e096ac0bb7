#pragma once

#include <string_view>

namespace pellix::util {

// Reports a fatal start-up error on standard error and ends the process with
// status 1. The message is the whole report.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace pellix::util
