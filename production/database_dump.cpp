#include "production/database_dump.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "production/command_quoting.h"
#include "production/sqlcmd_command.h"
#include "production/tool_run.h"

namespace backup {
namespace {

// Removes the file of the previous run, read-only or not, so that a file left
// behind by a failing dump can't pass for a new one. Each step is tried on
// its own and its failure ignored: a file that can't be removed is
// overwritten by the dump, or the dump fails and says so. When the check
// itself fails the file may be there, so removing it is still tried.
void RemovePreviousDump(Platform& platform, const std::string& bakPath) {
  bool exists = true;
  AttemptIgnoringFailure([&] { exists = platform.FileExists(bakPath); });
  if (!exists) return;
  AttemptIgnoringFailure([&] { platform.ClearAttributes(bakPath); });
  AttemptIgnoringFailure([&] { platform.DeleteFile(bakPath); });
}

// With verification the backup carries page checksums, which RESTORE
// VERIFYONLY then checks along with the backup set's completeness.
std::string DumpStatement(const SettingsStore& settings, const std::string& disk, bool verify) {
  return "BACKUP DATABASE " + QuoteSqlIdentifier(settings.Item("Database")) + " TO DISK=" + disk +
         (verify ? " WITH INIT, CHECKSUM" : " WITH INIT");
}

std::string VerifyStatement(const std::string& disk) {
  return "RESTORE VERIFYONLY FROM DISK=" + disk + " WITH CHECKSUM";
}

}  // namespace

StageResult BackupDatabase(Platform& platform, const SettingsStore& settings,
                           const std::string& bakPath) {
  ToolRun sqlcmd(platform);
  try {
    RemovePreviousDump(platform, bakPath);
    const bool verify = IsFlagOn(settings, "verifybackup");
    const std::string disk = QuoteSqlString(platform.NativePath(bakPath));
    const int status = sqlcmd.Run(SqlcmdCommand(settings, DumpStatement(settings, disk, verify)));
    platform.Beep();
    // A backup is never empty: an empty file is a dump that failed, and
    // archiving it would replace the last good archive of the weekday.
    if (std::optional<std::string> fault = ToolRunFault(platform, "sqlcmd", status, bakPath)) {
      return sqlcmd.Failed(std::move(*fault));
    }
    if (!verify) return sqlcmd.Succeeded();
    const int verified = sqlcmd.Run(SqlcmdCommand(settings, VerifyStatement(disk)));
    if (verified != 0) {
      return sqlcmd.Failed("the verification of " + bakPath +
                           " failed: " + ExitStatusText("sqlcmd", verified));
    }
    return sqlcmd.Succeeded();
  } catch (const std::exception& failure) {
    return sqlcmd.Failed(failure.what());
  }
}

}  // namespace backup
