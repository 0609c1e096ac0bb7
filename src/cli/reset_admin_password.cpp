/*
 * Gives the built-in administrator of an existing installation a new password, typed or generated.
 * The config path is resolved and tested before the installation is opened, and that happens
 * before the password is asked for and stored. Failures seen here are printed to standard error
 * and become exit status 1.
 */
#include <cstdio>

#include "cli/commands.hpp"
#include "cli/installation.hpp"
#include "cli/password_input.hpp"
#include "conf/conf.hpp"
#include "log/log.hpp"
#include "logic/admin_password.hpp"
#include "model/db.hpp"
#include "util/path.hpp"
#include "util/random.hpp"

namespace pellix::cli {
namespace {

int failed(const std::string& text) {
    std::fprintf(stderr, "pellix: %s\n", text.c_str());
    return 1;
}

}  // namespace

int RunResetAdminPassword(const Options& options) {
    // Only an existing installation has an administrator to mend: a missing
    // config file is far likelier a wrong path than a wish for a new one.
    if (auto located = conf::LocateConfig(options.configFile); !located) return failed(located.error().text);
    const auto exists = util::PathExist(conf::ConfigPath);
    if (!exists) return failed(exists.error().text);
    if (!*exists) return failed(conf::ConfigPath + ": no such file; name the server's config file with --config");
    OpenInstallation(options.configFile);

    auto password = ReadNewPassword();
    if (!password) return failed(password.error().text);
    // Remembered before the empty string is overwritten: an empty entry asks for a random
    // password, which must be printed at the end because nobody has seen it yet.
    const bool generated = password->empty();
    if (generated) *password = util::GenRandStr(16);

    if (auto reset = logic::ResetAdminPassword(*password); !reset) return failed(reset.error().text);
    log::Sugar().info("the password of the built-in administrator was reset from the command line");
    log::Sugar().flush();
    model::CloseDb();

    if (generated) std::printf("new password for \"admin\": %s\n", password->c_str());
    std::printf("the password of \"admin\" is set; every earlier sign-in of it has ended\n");
    return 0;
}

}  // namespace pellix::cli
