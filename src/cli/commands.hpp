#pragma once
// The runs that do one job and exit instead of serving. Each gives the
// process's exit status.

#include "cli/options.hpp"

namespace pellix::cli {

// --check-config: every problem of the configuration on standard output;
// 0 when there is none, 1 otherwise.
int RunCheckConfig(const Options& options);

// --reset-admin-password: 0 when the new password is set, 1 otherwise.
int RunResetAdminPassword(const Options& options);

}  // namespace pellix::cli
