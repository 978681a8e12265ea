#pragma once

// The sqlcmd stand-in. It accepts exactly
//   -S <server> (-E | -U <user>) -b -x -Q <statement>
// with one of the statements
//   BACKUP DATABASE [<database>] TO DISK='<path>' WITH INIT
//   BACKUP DATABASE [<database>] TO DISK='<path>' WITH INIT, CHECKSUM
//   RESTORE VERIFYONLY FROM DISK='<path>' WITH CHECKSUM
// The backup writes a file of reproducible content at the path; the
// verification checks that a non-empty file is there. The preflight's query
// comes as
//   -S <server> (-E | -U <user>) -b -x -h -1 -W -s , -t 30 -Q <query>
// and is answered with one line (see CheckQueryAnswer). Asked "-?" alone, it
// prints the start of the ODBC sqlcmd's usage text, whose options it takes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/standins/invocation.h"

namespace backup::standins {

struct BackupStatement {
  std::string database;     // with the doubled "]" undone; empty for a verification
  std::string path;         // with the doubled "'" undone
  bool checksum = false;    // WITH INIT, CHECKSUM
  bool verifyOnly = false;  // RESTORE VERIFYONLY ... WITH CHECKSUM

  bool operator==(const BackupStatement&) const = default;
};

struct SqlcmdCall {
  std::string server;
  std::optional<std::string> user;  // -U; nothing for -E
  BackupStatement statement;        // empty for the preflight's query
  // The database that the preflight's query asks about, doubled "'" undone;
  // nothing for a backup or a verification.
  std::optional<std::string> checkedDatabase;

  bool operator==(const SqlcmdCall&) const = default;
};

// Throws UsageError for any other text, exact to the letter and the space.
BackupStatement ParseBackupStatement(std::string_view statement);

// The database named by the preflight's query:
//   SET NOCOUNT ON; SELECT 'backup-check', ISNULL(DB_ID(N'<db>'), 0),
//   ISNULL(HAS_PERMS_BY_NAME(N'<db>', 'DATABASE', 'BACKUP DATABASE'), 0),
//   CASE WHEN HAS_PERMS_BY_NAME(NULL, NULL, 'CREATE ANY DATABASE') = 1 OR
//   HAS_PERMS_BY_NAME(N'master', 'DATABASE', 'CREATE DATABASE') = 1 THEN 1
//   ELSE 0 END, SUSER_SNAME()
// on one line, the same name twice. Throws UsageError for any other text.
std::string ParseCheckQuery(std::string_view query);

// Throws UsageError for any other shape. Any argument starting with "-P" is
// refused: a password on the command line is visible to every user.
SqlcmdCall ParseSqlcmdArguments(const Arguments& arguments);

// The backup file holds this text repeated and cut off after its size.
std::string BackupFilePattern(std::string_view database);
// The first `bytes` bytes of a backup file, for comparing.
std::string BackupFileContent(std::string_view database, std::size_t bytes);

// Writes `bytes` bytes of backup file at the statement's path, replacing a
// file of that name as WITH INIT does. Throws WorkError like "Cannot open
// backup device" when the folder is missing or the path names a folder.
void WriteBackupFile(const BackupStatement& statement, OutputMode mode, std::uint64_t bytes);

// Throws WorkError, as RESTORE VERIFYONLY reports it, unless a non-empty
// file is at the statement's path.
void VerifyBackupFile(const BackupStatement& statement);

// What the login may do, as the preflight's query reports it.
struct ServerRights {
  bool databaseExists = true;
  bool backup = true;
  bool createDatabase = true;
};

// The answer line sqlcmd prints for the preflight's query:
// "backup-check,<database id or 0>,<1 or 0>,<1 or 0>,<login>".
std::string CheckQueryAnswer(const ServerRights& rights, std::string_view login);

// The stand-in's parser for RunStandin. Beyond the arguments it requires
// SQLCMDPASSWORD with -U, for the real sqlcmd would otherwise ask for the
// password, and reads STANDIN_SQLCMD_BAK_BYTES (default 4096), and
// STANDIN_SQLCMD_BAK_NOISE "1" for a backup of incompressible bytes. With
// STANDIN_SQLCMD_VERIFY "fail" every verification finds the backup set
// damaged. With STANDIN_SQLCMD_DENIED "1" every backup fails as a server
// refused the folder does: it prints the server's messages, with "Operating
// system error 5(Access is denied.)", and writes no file. With
// STANDIN_SQLCMD_PASSWORD set, a -U call whose SQLCMDPASSWORD differs fails
// as a refused login does, whatever its statement. The preflight's query
// reads STANDIN_SQLCMD_NO_DATABASE ("1": no such database) and
// STANDIN_SQLCMD_RIGHTS (what the login may do: "backup", "create", both
// separated by "," (the default), or "none"); the login it names is the -U
// user, or STANDIN\windows-user with -E.
Work SqlcmdWork(const Arguments& arguments);

}  // namespace backup::standins
