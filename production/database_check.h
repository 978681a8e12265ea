#pragma once

#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// The SQL Server instance and database of the settings, as the dump reaches them.
Findings CheckSqlServer(Platform& platform, const SettingsStore& settings);

}  // namespace backup
