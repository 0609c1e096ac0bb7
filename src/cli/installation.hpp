#pragma once
// The first start-up steps, shared by serving and by the commands that work
// on an installation's files: config.ini, logging, the database.

#include <optional>
#include <string>

namespace pellix::cli {

// InitConf(configFile), logging set up from its log section, the database
// opened. Ends the process on their fatal errors.
void OpenInstallation(const std::optional<std::string>& configFile);

}  // namespace pellix::cli
