/*
 * Turns the argument list into one Options value in a single pass from left to right, returning at
 * the first error. Actions go through one helper that remembers which flag came first, while help
 * and version are only noted and applied after the loop.
 */
#include "cli/options.hpp"

#include <fmt/format.h>

#include "util/escape.hpp"

namespace pellix::cli {
namespace {

// Quotes and escapes an argument before it goes into an error text, so control characters in it do
// not reach the terminal raw.
std::string shown(std::string_view arg) { return "\"" + util::EscapeForDisplay(arg) + "\""; }

}  // namespace

Result<Options> ParseArgs(std::span<const char* const> args) {
    Options options;
    bool help = false;
    bool version = false;
    // Views the argument text itself, which outlives the parse, and doubles as the mark that an
    // action has been chosen.
    std::optional<std::string_view> actionFlag;

    auto setAction = [&](Action action, std::string_view flag) -> Result<void> {
        if (actionFlag) {
            // A repeated flag and a clash of two flags get different texts: "--check-config" twice
            // is "given twice", while with "--reset-admin-password" it "cannot be combined".
            if (*actionFlag == flag) return Fail(fmt::format("{} given twice", flag));
            return Fail(fmt::format("{} and {} cannot be combined", *actionFlag, flag));
        }
        actionFlag = flag;
        options.action = action;
        return {};
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        // A null pointer ends the list early, as in a C argv.
        if (args[i] == nullptr) break;
        const std::string_view arg = args[i];
        if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--check-config") {
            if (auto r = setAction(Action::CheckConfig, arg); !r) return Fail(r.error());
        } else if (arg == "--reset-admin-password") {
            if (auto r = setAction(Action::ResetAdminPassword, arg); !r) return Fail(r.error());
        } else if (arg == "--config" || arg.starts_with("--config=")) {
            // Both spellings share this check, so "--config a --config=b" is refused too.
            if (options.configFile) return Fail("--config given twice");
            std::string_view value;
            if (arg == "--config") {
                if (i + 1 >= args.size() || args[i + 1] == nullptr) return Fail("--config needs a path");
                // Steps over the value so the loop does not read it as an argument. The value is
                // taken as it stands: "--config --version" names a file called "--version".
                value = args[++i];
            } else {
                value = arg.substr(std::string_view("--config=").size());
            }
            // Catches "--config=" as well as an empty separate argument.
            if (value.empty()) return Fail("--config needs a path");
            options.configFile = std::string(value);
        } else if (arg.starts_with('-')) {
            // Must stay behind the known options, since those begin with a dash too.
            return Fail(fmt::format("unknown option {}", shown(arg)));
        } else {
            return Fail(fmt::format("unexpected argument {}", shown(arg)));
        }
    }
    // Applied only once every argument has parsed, so "--help --bogus" is still an error. Help
    // wins over version, and both replace an action chosen in the loop.
    if (help) {
        options.action = Action::Help;
    } else if (version) {
        options.action = Action::Version;
    }
    return options;
}

std::string Usage() {
    return R"(Usage: pellix [--config PATH] [--check-config | --reset-admin-password]
       pellix --help | --version

Serves the file tree set up in config.ini (by default the one beside the
executable; a first start writes it with fresh secrets). SIGTERM or SIGINT
stops the server gracefully; a second signal stops it at once.

Options:
  --config PATH           use the config file at PATH; relative paths in it
                          (database, log file, certificate) are taken from
                          its folder. Written with the defaults if missing.
  --check-config          read and check the configuration and the files it
                          names, report every problem, and exit: status 0
                          when there is none, 1 otherwise. Writes nothing.
  --reset-admin-password  set a new password for the built-in administrator
                          "admin" and end all of its sign-ins, then exit.
                          The password is read from standard input (asked
                          for twice on a terminal); when none is given, a
                          random one is made and printed.
  -h, --help              show this text and exit
  --version               show the version and the build's commit and exit
)";
}

}  // namespace pellix::cli
