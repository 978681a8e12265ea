#include "tests/standins/sqlcmd_standin.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace backup::standins {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultBackupBytes = 4096;
constexpr std::size_t kChunkBytes = 1 << 20;

// Reads a delimited T-SQL token whose closing delimiter is written twice to
// stand for itself, starting just after the opening delimiter. Leaves `at`
// on the closing delimiter.
std::string ReadDelimited(std::string_view text, std::size_t& at, char close,
                          std::string_view what) {
  std::string value;
  while (true) {
    if (at >= text.size()) throw UsageError(std::string(what) + " is not closed");
    if (text[at] == close) {
      if (at + 1 < text.size() && text[at + 1] == close) {
        value += close;
        at += 2;
        continue;
      }
      return value;
    }
    value += text[at++];
  }
}

std::uint64_t ReadBackupBytes() {
  const std::optional<std::string> value = ControlValue("STANDIN_SQLCMD_BAK_BYTES");
  if (!value) return kDefaultBackupBytes;
  std::uint64_t bytes = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9' || bytes > (UINT64_MAX - 9) / 10) {
      throw SetupError("STANDIN_SQLCMD_BAK_BYTES must be a number of bytes, not \"" + *value +
                       "\"");
    }
    bytes = bytes * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return bytes;
}

// STANDIN_SQLCMD_NO_DATABASE and STANDIN_SQLCMD_RIGHTS.
ServerRights ReadServerRights() {
  ServerRights rights;
  rights.databaseExists = !ReadSwitch("STANDIN_SQLCMD_NO_DATABASE");
  const std::string held = ControlValue("STANDIN_SQLCMD_RIGHTS").value_or("backup,create");
  rights.backup = held == "backup" || held == "backup,create";
  rights.createDatabase = held == "create" || held == "backup,create";
  if (held != "none" && !rights.backup && !rights.createDatabase) {
    throw SetupError(
        "STANDIN_SQLCMD_RIGHTS must be \"backup\", \"create\", \"backup,create\" or "
        "\"none\", not \"" +
        held + "\"");
  }
  return rights;
}

}  // namespace

BackupStatement ParseBackupStatement(std::string_view statement) {
  constexpr std::string_view kVerify = "RESTORE VERIFYONLY FROM DISK='";
  std::size_t at = 0;
  BackupStatement parsed;
  std::string_view ending = "' WITH INIT";
  if (statement.starts_with(kVerify)) {
    parsed.verifyOnly = true;
    at = kVerify.size();
    ending = "' WITH CHECKSUM";
  } else {
    ExpectText(statement, at, "BACKUP DATABASE [", "at the start of the statement");
    parsed.database = ReadDelimited(statement, at, ']', "the database name");
    ExpectText(statement, at, "] TO DISK='", "after the database name");
  }
  parsed.path = ReadDelimited(statement, at, '\'', "the backup path");
  ExpectText(statement, at, ending, "after the backup path");
  if (!parsed.verifyOnly && statement.substr(at) == ", CHECKSUM") {
    parsed.checksum = true;
    at = statement.size();
  }
  if (at != statement.size()) {
    throw UsageError("unexpected text after" + std::string(ending.substr(1)) + ": \"" +
                     std::string(statement.substr(at)) + "\"");
  }
  if (!parsed.verifyOnly && parsed.database.empty()) {
    throw UsageError("the database name is empty");
  }
  if (parsed.path.empty()) throw UsageError("the backup path is empty");
  return parsed;
}

std::string ParseCheckQuery(std::string_view query) {
  std::size_t at = 0;
  ExpectText(query, at, "SET NOCOUNT ON; SELECT 'backup-check', ISNULL(DB_ID(N'",
             "at the start of the query");
  const std::string database = ReadDelimited(query, at, '\'', "the database name");
  std::string quoted;
  for (const char c : database) {
    if (c == '\'') quoted += c;
    quoted += c;
  }
  ExpectText(query, at,
             "'), 0), ISNULL(HAS_PERMS_BY_NAME(N'" + quoted +
                 "', 'DATABASE', 'BACKUP DATABASE'), 0), CASE WHEN HAS_PERMS_BY_NAME(NULL, "
                 "NULL, 'CREATE ANY DATABASE') = 1 OR HAS_PERMS_BY_NAME(N'master', 'DATABASE', "
                 "'CREATE DATABASE') = 1 THEN 1 ELSE 0 END, SUSER_SNAME()",
             "after the database name");
  if (at != query.size()) {
    throw UsageError("unexpected text after SUSER_SNAME(): \"" + std::string(query.substr(at)) +
                     "\"");
  }
  return database;
}

SqlcmdCall ParseSqlcmdArguments(const Arguments& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.starts_with("-P")) {
      throw UsageError("a password on the command line (\"" + argument +
                       "\") is visible to every user; it belongs in SQLCMDPASSWORD");
    }
  }
  ArgumentReader reader(arguments);
  SqlcmdCall call;
  reader.Expect("-S");
  call.server = reader.Value("the server");
  if (!reader.Accept("-E")) {
    if (reader.Peek() != "-U") {
      throw UsageError("argument 3 must be \"-E\" or \"-U\", not \"" +
                       std::string(reader.Peek().value_or("")) + "\"");
    }
    reader.Expect("-U");
    call.user = reader.Value("the user");
  }
  reader.Expect("-b");
  reader.Expect("-x");
  const bool query = reader.Accept("-h");
  if (query) {
    // The preflight reads the answer back: no header, no padding, ","
    // between the fields, and a query time limit.
    for (const char* word : {"-1", "-W", "-s", ",", "-t", "30"}) reader.Expect(word);
  }
  reader.Expect("-Q");
  const std::string statement = reader.Value("the statement");
  reader.ExpectEnd();
  if (query) {
    call.checkedDatabase = ParseCheckQuery(statement);
  } else {
    call.statement = ParseBackupStatement(statement);
  }
  return call;
}

std::string BackupFilePattern(std::string_view database) {
  return "stand-in backup of database " + std::string(database) + "\n";
}

std::string BackupFileContent(std::string_view database, std::size_t bytes) {
  const std::string pattern = BackupFilePattern(database);
  std::string content;
  content.reserve(bytes);
  while (content.size() < bytes) {
    content.append(pattern, 0, std::min(pattern.size(), bytes - content.size()));
  }
  return content;
}

void WriteBackupFile(const BackupStatement& statement, OutputMode mode, std::uint64_t bytes) {
  if (mode == OutputMode::kNone) return;
  const fs::path path = PathFromUtf8(statement.path);
  const fs::path folder = path.parent_path();
  std::error_code error;
  if ((!folder.empty() && !fs::is_directory(folder, error)) || fs::is_directory(path, error)) {
    throw WorkError("Cannot open backup device '" + statement.path +
                    "'. BACKUP DATABASE is terminating abnormally.");
  }
  if (mode == OutputMode::kEmpty) {
    WriteEmptyFile(path);
    return;
  }

  // Whole patterns per chunk, so every chunk but the last is the same bytes.
  const std::string pattern = BackupFilePattern(statement.database);
  std::string chunk =
      BackupFileContent(statement.database, (kChunkBytes / pattern.size() + 1) * pattern.size());
  // Noise that no compression shrinks, the same on every run: an archive
  // of it is as large as the backup, so a split set needs no huge backup.
  const bool noise = ReadSwitch("STANDIN_SQLCMD_BAK_NOISE");
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t left = bytes; out && left > 0;) {
    if (noise) {
      for (char& c : chunk) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 32);
      }
    }
    const std::size_t count = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
    out.write(chunk.data(), static_cast<std::streamsize>(count));
    left -= count;
  }
  out.close();
  if (!out) {
    throw WorkError("Cannot write backup device '" + statement.path +
                    "'. BACKUP DATABASE is terminating abnormally.");
  }
  if (mode == OutputMode::kHalf) CutInHalf(path);
}

void VerifyBackupFile(const BackupStatement& statement) {
  std::error_code error;
  const fs::path path = PathFromUtf8(statement.path);
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) == 0) {
    throw WorkError("Cannot open backup device '" + statement.path +
                    "'. RESTORE VERIFYONLY is terminating abnormally.");
  }
}

std::string CheckQueryAnswer(const ServerRights& rights, std::string_view login) {
  const bool exists = rights.databaseExists;
  return std::string("backup-check,") + (exists ? "5" : "0") + "," +
         (exists && rights.backup ? "1" : "0") + "," + (rights.createDatabase ? "1" : "0") + "," +
         std::string(login);
}

Work SqlcmdWork(const Arguments& arguments) {
  if (arguments == Arguments{"-?"}) {
    return [](OutputMode) {
      std::cout << "Microsoft (R) SQL Server Command Line Tool\n"
                   "Version 15.0.2000.5 NT\n"
                   "Copyright (C) 2019 Microsoft Corporation. All rights reserved.\n\n"
                   "usage: Sqlcmd            [-U login id]          [-P password]\n"
                << std::flush;
    };
  }
  const SqlcmdCall call = ParseSqlcmdArguments(arguments);
  const char* password = std::getenv("SQLCMDPASSWORD");
  if (call.user && password == nullptr) {
    throw UsageError("-U without SQLCMDPASSWORD: sqlcmd would ask for the password");
  }
  const std::optional<std::string> serverPassword = ControlValue("STANDIN_SQLCMD_PASSWORD");
  if (call.user && serverPassword && *serverPassword != password) {
    return [user = *call.user](OutputMode mode) {
      if (mode == OutputMode::kNone) return;
      throw WorkError(
          "Sqlcmd: Error: Microsoft ODBC Driver 17 for SQL Server : Login failed for "
          "user '" +
          user + "'..");
    };
  }
  if (call.checkedDatabase) {
    const ServerRights rights = ReadServerRights();
    return [rights, login = call.user.value_or("STANDIN\\windows-user")](OutputMode mode) {
      if (mode == OutputMode::kNone) return;
      std::cout << CheckQueryAnswer(rights, login) << '\n' << std::flush;
    };
  }
  if (call.statement.verifyOnly) {
    const std::optional<std::string> verify = ControlValue("STANDIN_SQLCMD_VERIFY");
    if (verify && *verify != "fail") {
      throw SetupError("STANDIN_SQLCMD_VERIFY must be \"fail\" or unset, not \"" + *verify + "\"");
    }
    return [call, fails = verify.has_value()](OutputMode mode) {
      if (mode == OutputMode::kNone) return;
      if (fails) {
        throw WorkError(
            "The backup set on file 1 is not valid. RESTORE VERIFYONLY is "
            "terminating abnormally.");
      }
      VerifyBackupFile(call.statement);
    };
  }
  const std::uint64_t bytes = ReadBackupBytes();
  if (ReadSwitch("STANDIN_SQLCMD_DENIED")) {
    return [call](OutputMode mode) {
      if (mode == OutputMode::kNone) return;
      // sqlcmd prints the server's messages on standard output.
      std::cout << "Msg 3201, Level 16, State 1, Server " << call.server
                << ", Line 1\nCannot open backup device '" << call.statement.path
                << "'. Operating system error 5(Access is denied.).\n"
                << std::flush;
      throw WorkError("Msg 3013, Level 16, State 1, Server " + call.server +
                      ", Line 1\nBACKUP DATABASE is terminating abnormally.");
    };
  }
  return [call, bytes](OutputMode mode) { WriteBackupFile(call.statement, mode, bytes); };
}

}  // namespace backup::standins
