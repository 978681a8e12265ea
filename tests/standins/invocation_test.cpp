// What every stand-in shares, run as real processes: the record of each
// call, the STANDIN_* controls, and the backup file sqlcmd writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "tests/standins/sqlcmd_standin.h"
#include "tests/standins/standin_process.h"
#include "tests/support/case_name.h"

namespace backup::standins {
namespace {

namespace fs = std::filesystem;
using backup::testing::CaseName;
using testing::Launch;
using testing::ReadFile;
using testing::StandinRun;
using testing::TempFolder;
using testing::WriteFile;

// Each argument followed by a NUL byte, as the .args record holds them.
std::string NulTerminated(const Arguments& arguments) {
  std::string record;
  for (const std::string& argument : arguments) record += argument + '\0';
  return record;
}

Arguments BackupArguments(const std::string& statement) {
  return {"-S", "db1", "-E", "-b", "-x", "-Q", statement};
}

std::string BackupStatementFor(const fs::path& path) {
  return "BACKUP DATABASE [Sales] TO DISK='" + path.string() + "' WITH INIT";
}

class RecordTest : public ::testing::Test {
 protected:
  RecordTest() { fs::create_directory(records_); }

  StandinRun Recorded(std::string program, Arguments arguments) const {
    return {std::move(program), std::move(arguments), {{"STANDIN_RECORD_DIR", records_.string()}}};
  }

  fs::path Record(const std::string& name) const { return records_ / name; }

  TempFolder dir_;
  fs::path records_ = dir_.Path() / "records";
};

TEST_F(RecordTest, ArgumentsAreKeptByteForByteEvenWhenRefused) {
  const Arguments arguments = {"-S", "", "a b", "it's \"so\"", "Umsätze\\x"};
  EXPECT_EQ(Launch(Recorded("sqlcmd", arguments)), kUsageStatus);
  EXPECT_EQ(ReadFile(Record("sqlcmd.1.args")), NulTerminated(arguments));
  EXPECT_EQ(ReadFile(Record("sqlcmd.1.env")), "");
  EXPECT_FALSE(fs::exists(Record("sqlcmd.1.stdin")));
}

TEST_F(RecordTest, EachToolCountsItsOwnCalls) {
  EXPECT_EQ(Launch(Recorded("powershell", {"first"})), kUsageStatus);
  EXPECT_EQ(Launch(Recorded("WinRAR.exe", {"other"})), kUsageStatus);
  EXPECT_EQ(Launch(Recorded("powershell", {"second"})), kUsageStatus);
  EXPECT_EQ(ReadFile(Record("powershell.1.args")), NulTerminated({"first"}));
  EXPECT_EQ(ReadFile(Record("powershell.2.args")), NulTerminated({"second"}));
  EXPECT_EQ(ReadFile(Record("WinRAR.1.args")), NulTerminated({"other"}));
}

TEST_F(RecordTest, ConcurrentCallsNeverShareANumber) {
  constexpr int kCalls = 16;
  std::string script;
  for (int i = 1; i <= kCalls; ++i) {
    script += "STANDIN_RECORD_DIR=" + testing::ShellQuoted(records_.string()) + " " +
              testing::ShellQuoted(testing::StandinPath("sqlcmd").string()) + " " +
              std::to_string(i) + " </dev/null & ";
  }
  testing::RunShell(script + "wait");

  std::set<std::string> seen;
  for (int k = 1; k <= kCalls; ++k) {
    seen.insert(ReadFile(Record("sqlcmd." + std::to_string(k) + ".args")));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCalls));
  EXPECT_FALSE(fs::exists(Record("sqlcmd." + std::to_string(kCalls + 1) + ".args")));
}

TEST_F(RecordTest, EnvironmentHoldsTheListedVariablesThatAreSet) {
  StandinRun run = Recorded("sqlcmd", {});
  run.environment.emplace_back("STANDIN_RECORD_ENV",
                               "SQLCMDPASSWORD,STANDIN_TEST_UNSET,,STANDIN_TEST_EMPTY");
  run.environment.emplace_back("SQLCMDPASSWORD", "p w=1;'x'");
  run.environment.emplace_back("STANDIN_TEST_EMPTY", "");
  run.unset.push_back("STANDIN_TEST_UNSET");
  Launch(run);
  EXPECT_EQ(ReadFile(Record("sqlcmd.1.env")),
            std::string("SQLCMDPASSWORD=p w=1;'x'\0STANDIN_TEST_EMPTY=\0", 45));
}

TEST_F(RecordTest, StandardInputIsReadOnlyWhenAsked) {
  const std::string input("line\r\n\0tail", 11);
  WriteFile(dir_.Path() / "input", input);
  StandinRun run = Recorded("sqlcmd", {});
  run.input = dir_.Path() / "input";
  Launch(run);
  run.environment.emplace_back("STANDIN_READ_STDIN", "1");
  Launch(run);
  EXPECT_FALSE(fs::exists(Record("sqlcmd.1.stdin")));
  EXPECT_EQ(ReadFile(Record("sqlcmd.2.stdin")), input);
}

TEST_F(RecordTest, CrashComesAfterTheRecord) {
  StandinRun run = Recorded("sqlcmd", BackupArguments(BackupStatementFor(dir_.Path() / "S.bak")));
  run.environment.emplace_back("STANDIN_SQLCMD_CRASH", "1");
  EXPECT_EQ(Launch(run), 128 + 6);  // SIGABRT
  EXPECT_TRUE(fs::exists(Record("sqlcmd.1.args")));
  EXPECT_FALSE(fs::exists(dir_.Path() / "S.bak"));
}

TEST_F(RecordTest, MissingRecordFolderIsTheTestsFault) {
  StandinRun run = Recorded("sqlcmd", BackupArguments(BackupStatementFor(dir_.Path() / "S.bak")));
  run.environment[0].second = (dir_.Path() / "missing").string();
  EXPECT_EQ(Launch(run), kSetupStatus);
  EXPECT_FALSE(fs::exists(dir_.Path() / "S.bak"));
}

// --- The controls, shown on sqlcmd's backup file ------------------------------

struct ControlCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  int status;
  std::optional<std::size_t> backupBytes;  // nothing: no file written
};

class Controls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(Controls, DecideStatusAndOutput) {
  TempFolder dir;
  const fs::path bak = dir.Path() / "S.bak";
  StandinRun run{"sqlcmd", BackupArguments(BackupStatementFor(bak)), GetParam().environment};
  EXPECT_EQ(Launch(run), GetParam().status);
  if (GetParam().backupBytes) {
    EXPECT_EQ(ReadFile(bak), BackupFileContent("Sales", *GetParam().backupBytes));
  } else {
    EXPECT_FALSE(fs::exists(bak));
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllTools, Controls,
    ::testing::Values(
        ControlCase{"Defaults", {}, 0, 4096},
        ControlCase{"ExitStatusComesAfterTheWork", {{"STANDIN_SQLCMD_EXIT", "7"}}, 7, 4096},
        ControlCase{"NoOutput", {{"STANDIN_SQLCMD_OUTPUT", "none"}}, 0, std::nullopt},
        ControlCase{"EmptyOutput", {{"STANDIN_SQLCMD_OUTPUT", "empty"}}, 0, 0},
        ControlCase{"NormalOutput", {{"STANDIN_SQLCMD_OUTPUT", "normal"}}, 0, 4096},
        ControlCase{"EmptyValuesCountAsUnset",
                    {{"STANDIN_SQLCMD_EXIT", ""}, {"STANDIN_SQLCMD_OUTPUT", ""}},
                    0,
                    4096},
        ControlCase{"CrashAborts", {{"STANDIN_SQLCMD_CRASH", "1"}}, 128 + 6, std::nullopt},
        ControlCase{"CrashZeroIsOff", {{"STANDIN_SQLCMD_CRASH", "0"}}, 0, 4096},
        ControlCase{"OtherToolsControlsDoNotApply",
                    {{"STANDIN_WINRAR_EXIT", "9"}, {"STANDIN_POWERSHELL_OUTPUT", "none"}},
                    0,
                    4096},
        ControlCase{"BackupSizeIsSet", {{"STANDIN_SQLCMD_BAK_BYTES", "10"}}, 0, 10},
        ControlCase{"ExitStatusNotANumber", {{"STANDIN_SQLCMD_EXIT", "x1"}}, 3, std::nullopt},
        ControlCase{"ExitStatusOutOfRange", {{"STANDIN_SQLCMD_EXIT", "256"}}, 3, std::nullopt},
        ControlCase{"HalfOutputThenAbort", {{"STANDIN_SQLCMD_OUTPUT", "half"}}, 128 + 6, 2048},
        ControlCase{"UnknownOutputMode", {{"STANDIN_SQLCMD_OUTPUT", "partial"}}, 3, std::nullopt},
        ControlCase{"CrashNeitherOnNorOff", {{"STANDIN_SQLCMD_CRASH", "yes"}}, 3, std::nullopt},
        ControlCase{"BackupSizeNotANumber", {{"STANDIN_SQLCMD_BAK_BYTES", "4k"}}, 3, std::nullopt}),
    CaseName());

// --- sqlcmd's backup file -------------------------------------------------------

TEST(SqlcmdBackup, WritesLargeFilesAtTheUnquotedPath) {
  TempFolder dir;
  const std::size_t bytes = (3 << 20) + 5;
  StandinRun run{"sqlcmd",
                 BackupArguments("BACKUP DATABASE [Sa]]les] TO DISK='" +
                                 (dir.Path() / "O''Brien.bak").string() + "' WITH INIT"),
                 {{"STANDIN_SQLCMD_BAK_BYTES", std::to_string(bytes)}}};
  EXPECT_EQ(Launch(run), 0);
  EXPECT_EQ(ReadFile(dir.Path() / "O'Brien.bak"), BackupFileContent("Sa]les", bytes));
}

TEST(SqlcmdBackup, ReplacesTheFileOfTheLastRun) {
  TempFolder dir;
  WriteFile(dir.Path() / "S.bak", std::string(10000, 'x'));
  EXPECT_EQ(Launch({"sqlcmd", BackupArguments(BackupStatementFor(dir.Path() / "S.bak"))}), 0);
  EXPECT_EQ(ReadFile(dir.Path() / "S.bak"), BackupFileContent("Sales", 4096));
}

TEST(SqlcmdBackup, CannotOpenAMissingFolderOrAFolder) {
  TempFolder dir;
  EXPECT_EQ(
      Launch({"sqlcmd", BackupArguments(BackupStatementFor(dir.Path() / "missing" / "S.bak"))}),
      kWorkFailedStatus);
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
  EXPECT_EQ(Launch({"sqlcmd", BackupArguments(BackupStatementFor(dir.Path()))}), kWorkFailedStatus);
}

struct LoginCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  int status;
};

void PrintTo(const LoginCase& shown, std::ostream* out) { *out << shown.name; }

class SqlcmdLogin : public ::testing::TestWithParam<LoginCase> {};

// A refused login writes nothing, whatever the statement.
TEST_P(SqlcmdLogin, IsTakenOnlyWithTheServersPassword) {
  TempFolder dir;
  const fs::path bak = dir.Path() / "S.bak";
  StandinRun run{"sqlcmd",
                 {"-S", "db1", "-U", "backup", "-b", "-x", "-Q", BackupStatementFor(bak)},
                 GetParam().environment};
  EXPECT_EQ(Launch(run), GetParam().status);
  EXPECT_EQ(fs::exists(bak), GetParam().status == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, SqlcmdLogin,
    ::testing::Values(
        LoginCase{"AnyPasswordWithoutTheControl", {{"SQLCMDPASSWORD", "whatever"}}, 0},
        LoginCase{"TheServersPassword",
                  {{"SQLCMDPASSWORD", "s3cret"}, {"STANDIN_SQLCMD_PASSWORD", "s3cret"}},
                  0},
        LoginCase{"AnotherPassword",
                  {{"SQLCMDPASSWORD", "s3cre"}, {"STANDIN_SQLCMD_PASSWORD", "s3cret"}},
                  kWorkFailedStatus}),
    CaseName());

TEST(SqlcmdQuery, RightsOfNoKnownFormAreTheTestsFault) {
  const std::string query =
      "SET NOCOUNT ON; SELECT 'backup-check', ISNULL(DB_ID(N'S'), 0), "
      "ISNULL(HAS_PERMS_BY_NAME(N'S', 'DATABASE', 'BACKUP DATABASE'), 0), CASE WHEN "
      "HAS_PERMS_BY_NAME(NULL, NULL, 'CREATE ANY DATABASE') = 1 OR HAS_PERMS_BY_NAME(N'master', "
      "'DATABASE', 'CREATE DATABASE') = 1 THEN 1 ELSE 0 END, SUSER_SNAME()";
  const Arguments arguments = {"-S", "db1", "-E", "-b", "-x", "-h", "-1",
                               "-W", "-s",  ",",  "-t", "30", "-Q", query};
  EXPECT_EQ(Launch({"sqlcmd", arguments}), 0);
  EXPECT_EQ(Launch({"sqlcmd", arguments, {{"STANDIN_SQLCMD_RIGHTS", "backup;create"}}}),
            kSetupStatus);
}

TEST(SqlcmdBackup, SqlLoginNeedsThePasswordInTheEnvironment) {
  TempFolder dir;
  const fs::path bak = dir.Path() / "S.bak";
  StandinRun run{"sqlcmd",
                 {"-S", "db1", "-U", "backup", "-b", "-x", "-Q", BackupStatementFor(bak)}};
  run.unset.push_back("SQLCMDPASSWORD");
  EXPECT_EQ(Launch(run), kUsageStatus);
  EXPECT_FALSE(fs::exists(bak));
  run.environment.emplace_back("SQLCMDPASSWORD", "secret");
  EXPECT_EQ(Launch(run), 0);
  EXPECT_TRUE(fs::exists(bak));
}

// --- sqlcmd's verification -----------------------------------------------------

struct VerifyCase {
  const char* name;
  const char* content;  // the file at the path; nullptr: none
  const char* control;  // STANDIN_SQLCMD_VERIFY; nullptr: unset
  int status;
};

class SqlcmdVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(SqlcmdVerify, FindsANonEmptyFileUnlessToldToFail) {
  TempFolder dir;
  const fs::path bak = dir.Path() / "S.bak";
  if (GetParam().content != nullptr) WriteFile(bak, GetParam().content);
  StandinRun run{"sqlcmd", BackupArguments("RESTORE VERIFYONLY FROM DISK='" + bak.string() +
                                           "' WITH CHECKSUM")};
  if (GetParam().control != nullptr) {
    run.environment.emplace_back("STANDIN_SQLCMD_VERIFY", GetParam().control);
  }
  EXPECT_EQ(Launch(run), GetParam().status);
  // Verifying changes nothing.
  if (GetParam().content == nullptr) {
    EXPECT_FALSE(fs::exists(bak));
  } else {
    EXPECT_EQ(ReadFile(bak), GetParam().content);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, SqlcmdVerify,
    ::testing::Values(VerifyCase{"GoodFile", "backup", nullptr, 0},
                      VerifyCase{"NoFile", nullptr, nullptr, kWorkFailedStatus},
                      VerifyCase{"EmptyFile", "", nullptr, kWorkFailedStatus},
                      VerifyCase{"ToldToFail", "backup", "fail", kWorkFailedStatus},
                      VerifyCase{"UnknownControl", "backup", "pass", kSetupStatus}),
    CaseName());

}  // namespace
}  // namespace backup::standins
