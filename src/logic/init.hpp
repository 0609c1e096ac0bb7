#pragma once

namespace pellix::logic {

// Registers every storage engine; runs before anything else uses the
// registry.
void RegisterEngines();

struct InitResult {
    // The database had no account, so this start made the built-in ones:
    // the administrator still has the initial password.
    bool createdBuiltInAccounts = false;
};

// The domain start-up: built-in accounts, default preferences, then every
// enabled storage mounted. Ends the process on its fatal errors.
InitResult Init();

}  // namespace pellix::logic
