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
  try {
    RemovePreviousDump(platform, bakPath);
    const bool verify = IsFlagOn(settings, "verifybackup");
    const std::string disk = QuoteSqlString(platform.NativePath(bakPath));
    const CommandResult dumped =
        platform.RunCommand(SqlcmdCommand(settings, DumpStatement(settings, disk, verify)), true);
    return AfterToolRun(dumped.output, [&] {
      platform.Beep();
      // A backup is never empty: an empty file is a dump that failed, and
      // archiving it would replace the last good archive of the weekday.
      if (std::optional<std::string> fault =
              ToolRunFault(platform, "sqlcmd", dumped.status, bakPath)) {
        return StageResult::Failed(std::move(*fault), dumped.output);
      }
      if (!verify) return StageResult::Succeeded(dumped.output);
      const CommandResult verified =
          platform.RunCommand(SqlcmdCommand(settings, VerifyStatement(disk)), true);
      if (verified.status != 0) {
        return StageResult::Failed("the verification of " + bakPath +
                                       " failed: " + ExitStatusText("sqlcmd", verified.status),
                                   verified.output);
      }
      return StageResult::Succeeded(verified.output);
    });
  } catch (const std::exception& failure) {
    // Before sqlcmd ran: no output of it.
    return StageResult::Failed(failure.what());
  }
}

}  // namespace backup
