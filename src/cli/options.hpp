#pragma once
// The command line: what one run of the program is asked to do.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pellix::cli {

enum class Action {
    Serve,               // no option: read the configuration and serve
    Help,                // --help
    Version,             // --version
    CheckConfig,         // --check-config
    ResetAdminPassword,  // --reset-admin-password
};

struct Options {
    Action action = Action::Serve;
    std::optional<std::string> configFile;  // --config PATH
};

// The arguments after the program's name. Anything not understood (an
// unknown option, a missing or repeated value, two actions at once, a stray
// argument) is an error whose text names it; --help and --version win over
// the other options of a valid line.
Result<Options> ParseArgs(std::span<const char* const> args);

// The usage text for --help and after a command-line error.
std::string Usage();

}  // namespace pellix::cli
