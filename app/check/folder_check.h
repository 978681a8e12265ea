#pragma once

#include "platform/platform.h"
#include "settings/check_finding.h"
#include "settings/settings_store.h"

namespace backup {

// What the night needs of its folders, as far as the account that runs the
// check can tell:
// - LocalBackupDir there and writable, or missing with its parent there
//   (the backup makes that one folder only), and not a file;
// - room on its drive for an archive as large as the last one (the newest
//   "<Database>_<day>.zip" there, with the volumes of a split set);
// - no one but the accounts that need the backups allowed to read it (see
//   NeedsTheBackups): a full backup is the whole database.
// The share of the network copy is the copy's own check
// (distribution/share/share_check.h).
// Never throws: a failure of the platform is a problem with its text.
Findings CheckFolders(Platform& platform, const SettingsStore& settings);

// Whether a reader of the backup folder is one that the backup needs: the
// system (the scheduled task runs as SYSTEM), the Administrators, CREATOR
// OWNER (which stands for whoever makes a file there: the backup, or SQL
// Server writing the dump) and SQL Server's own service accounts, an
// "NT SERVICE" account whose name begins with MSSQL (MSSQLSERVER,
// MSSQL$SQLEXPRESS). Decided by the security identifier, whatever language
// the system names accounts in; on POSIX no reader but the owner is needed.
bool NeedsTheBackups(const FolderReader& reader);

}  // namespace backup
