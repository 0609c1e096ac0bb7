#include "logic/init.hpp"

#include <cstdio>
#include <cstdlib>

#include "log/log.hpp"
#include "logic/folder_password.hpp"
#include "logic/preferences.hpp"
#include "logic/storages.hpp"
#include "logic/users.hpp"
#include "model/db.hpp"
#include "util/result.hpp"

namespace pellix::logic {
namespace {

// The domain start-up ends the process on a failed read or write of the
// built-in records: logged through Sugar with the error's text as the whole
// message, then a failure status for whoever supervises the process.
[[noreturn]] void stopStartup(const Error& err) {
    log::Sugar().error("{}", err.text);
    log::Sugar().flush();
    std::fflush(nullptr);
    // _Exit: static destructors would wait for threads that still run.
    std::_Exit(1);
}

}  // namespace

InitResult Init() {
    InitResult result;
    auto accounts = model::CountUser();
    if (!accounts) stopStartup(accounts.error());
    result.createdBuiltInAccounts = *accounts == 0;
    if (auto r = checkDefaultUser(); !r) stopStartup(r.error());
    if (auto r = checkDefaultPreference(); !r) stopStartup(r.error());
    if (auto r = hashClearFolderPasswords(); !r) stopStartup(r.error());
    loadAllStorage();
    return result;
}

}  // namespace pellix::logic
