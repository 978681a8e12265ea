#include "production/database_dump.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "production/command_quoting.h"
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

// sqlcmd with the connection of the settings, running `statement`.
Command SqlcmdCommand(const SettingsStore& settings, const std::string& statement) {
  Command command;
  command.program = "sqlcmd";
  command.arguments = {"-S", settings.Item("Server")};
  if (UsesWindowsAuthentication(settings)) {
    command.arguments.push_back("-E");
  } else {
    command.arguments.push_back("-U");
    command.arguments.push_back(settings.Item("User"));
    // The password reaches sqlcmd only through its environment: on the
    // command line every user of the machine could read it. It is set even
    // when empty, since sqlcmd would otherwise ask for one on the console.
    command.extraEnvironment.emplace_back("SQLCMDPASSWORD", settings.Item("Password"));
  }
  // -b: an SQL error ends sqlcmd with a non-zero status. -x: "$(" in a name
  // or path is text, not a scripting variable.
  for (const char* argument : {"-b", "-x", "-Q"}) command.arguments.push_back(argument);
  command.arguments.push_back(statement);
  return command;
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
