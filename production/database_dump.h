#pragma once

#include <string>

#include "platform/platform.h"
#include "production/tool_run.h"
#include "settings/settings_store.h"

namespace backup {

// Has sqlcmd write a full backup of the database named by "Database" on
// "Server" into bakPath, replacing the file of the previous run. True when
// sqlcmd ended with status 0 and the file is there and not empty; with
// "verifybackup" on, the backup also carries checksums and a second sqlcmd
// run must verify it. Every failure inside is false. The result carries why
// (the exit status, the file missing or empty, a failure's text) and the end
// of what the last sqlcmd run printed.
StageResult BackupDatabase(Platform& platform, const SettingsStore& settings,
                           const std::string& bakPath);

}  // namespace backup
