#include "production/database_check.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"
#include "production/command_quoting.h"
#include "production/sqlcmd_command.h"

namespace backup {
namespace {

// The first field of the answer's line, which no message of sqlcmd or of the
// server begins with.
constexpr std::string_view kAnswerTag = "backup-check";

// No header line, no padding, fields split by ",", and a query that cannot
// hang the check on a blocked server.
const std::vector<std::string> kOutputOptions = {"-h", "-1", "-W", "-s", ",", "-t", "30"};

// One line: the tag, the database's id (0: no such database, or none this
// login may see), whether the login may back it up and may create databases
// (1 or 0), and the login's name. RESTORE VERIFYONLY needs CREATE DATABASE,
// a permission of master that the server permission CREATE ANY DATABASE
// (and so the dbcreator and sysadmin roles) implies. The name reaches the
// server only as a string literal.
std::string CheckQuery(const std::string& database) {
  // Appended: GCC 12 at -O2 takes "N" + std::string for an overlapping copy.
  std::string name = "N";
  name += QuoteSqlString(database);
  return "SET NOCOUNT ON; SELECT '" + std::string(kAnswerTag) + "', ISNULL(DB_ID(" + name +
         "), 0), ISNULL(HAS_PERMS_BY_NAME(" + name +
         ", 'DATABASE', 'BACKUP DATABASE'), 0), CASE WHEN HAS_PERMS_BY_NAME(NULL, NULL, "
         "'CREATE ANY DATABASE') = 1 OR HAS_PERMS_BY_NAME(N'master', 'DATABASE', "
         "'CREATE DATABASE') = 1 THEN 1 ELSE 0 END, SUSER_SNAME()";
}

struct Answer {
  bool databaseFound = false;
  bool mayBackUp = false;
  bool mayCreateDatabase = false;
  std::string login;
};

std::optional<long> Number(std::string_view field) {
  if (field.empty() || field.size() > 9) return std::nullopt;
  long value = 0;
  for (const char c : field) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The answer's line of sqlcmd's output; nothing when it is not there whole.
std::optional<Answer> ReadAnswer(std::string_view output) {
  for (const std::string_view line : Lines(output)) {
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    // The login's name comes last and may itself hold a ",".
    for (int i = 0; i < 4; ++i) {
      const std::size_t comma = rest.find(',');
      if (comma == std::string_view::npos) break;
      fields.push_back(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
    }
    if (fields.size() != 4 || fields[0] != kAnswerTag) continue;
    const std::optional<long> id = Number(fields[1]);
    const std::optional<long> backup = Number(fields[2]);
    const std::optional<long> create = Number(fields[3]);
    if (!id || !backup || !create) continue;
    return Answer{*id != 0, *backup == 1, *create == 1, std::string(rest)};
  }
  return std::nullopt;
}

// What sqlcmd printed, on one line.
std::string OneLine(std::string_view output) {
  std::string joined;
  for (const std::string_view line : Lines(output)) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (!joined.empty()) joined += " / ";
    joined += line;
  }
  return joined.empty() ? "(nothing)" : joined;
}

// Why sqlcmd failed, and what to look at.
Finding Unreached(const SettingsStore& settings, const std::string& output) {
  const bool loginRefused = output.find("Login failed") != std::string::npos;
  const bool windows = UsesWindowsAuthentication(settings);
  std::string advice;
  if (loginRefused) {
    advice = windows ? "the account running this check has no login on the server"
                     : "check User and Password";
  } else {
    advice = "check Server and that SQL Server is running and reachable";
  }
  return MakeFinding(Verdict::kProblem,
                     loginRefused ? (windows ? "UseWindowsAuth" : "Password") : "Server",
                     "sqlcmd could not connect to " + Quoted(settings.Item("Server")) +
                         " or run the check's query: " + OneLine(output) + "; " + advice);
}

Findings Judge(const SettingsStore& settings, const Answer& answer) {
  const std::string& database = settings.Item("Database");
  const std::string login = Quoted(answer.login);
  Findings findings;
  findings.push_back(MakeFinding(
      Verdict::kOk, "Server",
      "sqlcmd connected to " + Quoted(settings.Item("Server")) + " as " + login +
          (UsesWindowsAuthentication(settings)
               ? " (Windows authentication: the scheduled task logs in as its own account)"
               : " (SQL Server authentication)")));
  if (database.empty()) {
    findings.push_back(
        MakeFinding(Verdict::kProblem, "Database",
                    "Database is not set: write the name of the database to back up"));
    return findings;
  }
  if (!answer.databaseFound) {
    findings.push_back(MakeFinding(Verdict::kProblem, "Database",
                                   "the server has no database " + Quoted(database) +
                                       " that the login " + login +
                                       " may see: check Database (its exact name)"));
    return findings;
  }
  findings.push_back(
      MakeFinding(Verdict::kOk, "Database", "the database " + Quoted(database) + " exists"));
  findings.push_back(
      answer.mayBackUp
          ? MakeFinding(Verdict::kOk, "Database",
                        "the login " + login + " may back up " + Quoted(database))
          : MakeFinding(Verdict::kProblem, "Database",
                        "the login " + login + " may not back up " + Quoted(database) +
                            ": make its user in that database a member of db_backupoperator (or "
                            "GRANT BACKUP DATABASE to it)"));
  if (IsFlagOn(settings, "verifybackup")) {
    findings.push_back(
        answer.mayCreateDatabase
            ? MakeFinding(
                  Verdict::kOk, "verifybackup",
                  "the login " + login +
                      " may verify the backup (CREATE DATABASE, which RESTORE VERIFYONLY needs)")
            : MakeFinding(
                  Verdict::kProblem, "verifybackup",
                  "the login " + login +
                      " lacks CREATE DATABASE, which RESTORE VERIFYONLY needs, so every "
                      "verified backup would fail: GRANT CREATE ANY DATABASE to it, or turn "
                      "verifybackup off"));
  }
  return findings;
}

}  // namespace

Findings CheckSqlServer(Platform& platform, const SettingsStore& settings) {
  try {
    CommandResult result;
    try {
      result = platform.RunCommand(
          SqlcmdCommand(settings, CheckQuery(settings.Item("Database")), kOutputOptions), true);
    } catch (const std::exception& failure) {
      return {MakeFinding(Verdict::kProblem, "",
                          std::string("sqlcmd could not be started: ") + failure.what() +
                              "; install sqlcmd and put its folder on the system PATH")};
    }
    if (result.status != 0) return {Unreached(settings, result.output)};
    const std::optional<Answer> answer = ReadAnswer(result.output);
    if (!answer) {
      return {MakeFinding(Verdict::kProblem, "Server",
                          "sqlcmd ended without the check's answer: " + OneLine(result.output))};
    }
    return Judge(settings, *answer);
  } catch (const std::exception& failure) {
    return {MakeFinding(Verdict::kProblem, "",
                        std::string("the SQL Server check failed: ") + failure.what())};
  }
}

}  // namespace backup
