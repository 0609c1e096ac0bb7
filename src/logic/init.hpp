#pragma once

namespace pellix::logic {

// Registers every storage engine; runs before anything else uses the
// registry.
void RegisterEngines();

// The domain start-up: built-in accounts, default preferences, then every
// enabled storage mounted. Ends the process on its fatal errors.
void Init();

}  // namespace pellix::logic
