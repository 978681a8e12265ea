#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/settings_store.h"

namespace backup {

// sqlcmd connecting to "Server" with the settings' login, running
// `statement` and ending with a non-zero status when it fails. The SQL
// password travels only in the child's environment. `outputOptions` come
// just before the statement, for a caller that reads sqlcmd's output back.
Command SqlcmdCommand(const SettingsStore& settings, const std::string& statement,
                      const std::vector<std::string>& outputOptions = {});

}  // namespace backup
