#pragma once

#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// Asks the SQL Server of the settings, with the dump's own sqlcmd connection
// and login, whether a night's dump can work: sqlcmd connects, the database
// "Database" exists, the login may back it up and, with "verifybackup" on,
// may run RESTORE VERIFYONLY, which needs CREATE DATABASE. One sqlcmd query,
// nothing written. Never throws: a failure is a problem finding with its text.
Findings CheckSqlServer(Platform& platform, const SettingsStore& settings);

}  // namespace backup
