#include "production/database_dump.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/production/expect_command.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::ExpectCommand;
using testing::FakePlatform;

constexpr const char* kBak = "D:\\Backup\\Sales.bak";
constexpr const char* kStatement =
    "BACKUP DATABASE [Sales] TO DISK='D:\\Backup\\Sales.bak' WITH INIT";

// A server reachable with SQL Server authentication, and a sqlcmd that writes
// the backup file and ends with status 0.
class BackupDatabaseTest : public ::testing::Test {
 protected:
  BackupDatabaseTest() {
    settings.Store("Server", "DBHOST\\SQLEXPRESS");
    settings.Store("Database", "Sales");
    settings.Store("User", "backup");
    settings.Store("Password", "s3cret");
    platform.onRun = [](FakePlatform& fake, const Command&) {
      fake.AddFile(kBak, "new dump");
      return 0;
    };
  }

  bool Dump() { return BackupDatabase(platform, settings, kBak); }

  // The one command the stage ran.
  Command OnlyCommand() const {
    EXPECT_EQ(platform.runs.size(), 1u);
    return platform.runs.empty() ? Command{} : platform.runs.front().command;
  }

  // The statement that sqlcmd was given to run.
  std::string Statement() const {
    const std::vector<std::string> arguments = OnlyCommand().arguments;
    return arguments.empty() ? std::string() : arguments.back();
  }

  FakePlatform platform;
  SettingsStore settings;
};

TEST_F(BackupDatabaseTest, SqlLoginPassesThePasswordOnlyThroughTheEnvironment) {
  EXPECT_TRUE(Dump());
  Command expected;
  expected.program = "sqlcmd";
  expected.arguments = {"-S", "DBHOST\\SQLEXPRESS", "-U", "backup", "-b", "-x", "-Q", kStatement};
  expected.extraEnvironment = {{"SQLCMDPASSWORD", "s3cret"}};
  ExpectCommand(OnlyCommand(), expected);
  EXPECT_TRUE(platform.runs.front().wait);
  for (const std::string& argument : OnlyCommand().arguments) {
    EXPECT_EQ(argument.find("s3cret"), std::string::npos);
  }
}

struct AuthenticationCase {
  const char* name;
  std::optional<std::string> useWindowsAuth;  // absent when not set at all
  bool windows;
};

class AuthenticationTest : public BackupDatabaseTest,
                           public ::testing::WithParamInterface<AuthenticationCase> {};

TEST_P(AuthenticationTest, ChoosesWindowsOrSqlLogin) {
  if (GetParam().useWindowsAuth) settings.Store("UseWindowsAuth", *GetParam().useWindowsAuth);
  EXPECT_TRUE(Dump());
  Command expected;
  expected.program = "sqlcmd";
  if (GetParam().windows) {
    expected.arguments = {"-S", "DBHOST\\SQLEXPRESS", "-E", "-b", "-x", "-Q", kStatement};
  } else {
    expected.arguments = {"-S", "DBHOST\\SQLEXPRESS", "-U", "backup", "-b", "-x", "-Q", kStatement};
    expected.extraEnvironment = {{"SQLCMDPASSWORD", "s3cret"}};
  }
  ExpectCommand(OnlyCommand(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    UseWindowsAuth, AuthenticationTest,
    ::testing::Values(AuthenticationCase{"LowerCaseYes", "yes", true},
                      AuthenticationCase{"CapitalisedYes", "Yes", true},
                      AuthenticationCase{"UpperCaseTrue", "TRUE", true},
                      AuthenticationCase{"LowerCaseTrue", "true", true},
                      AuthenticationCase{"LetterYIsNotEnough", "Y", false},
                      AuthenticationCase{"OneIsNotEnough", "1", false},
                      AuthenticationCase{"TrailingSpaceIsNotYes", "yes ", false},
                      AuthenticationCase{"No", "no", false}, AuthenticationCase{"Empty", "", false},
                      AuthenticationCase{"Absent", std::nullopt, false}),
    testing::CaseName());

TEST_F(BackupDatabaseTest, MissingPasswordStillKeepsSqlcmdFromAsking) {
  SettingsStore withoutPassword;
  withoutPassword.Store("Server", "DBHOST");
  withoutPassword.Store("Database", "Sales");
  withoutPassword.Store("User", "backup");
  BackupDatabase(platform, withoutPassword, kBak);
  using Environment = std::vector<std::pair<std::string, std::string>>;
  EXPECT_TRUE(OnlyCommand().extraEnvironment == (Environment{{"SQLCMDPASSWORD", ""}}));
  EXPECT_FALSE(OnlyCommand().standardInput.has_value());
}

TEST_F(BackupDatabaseTest, MissingServerAndUserAreEmptyArguments) {
  SettingsStore sparse;
  sparse.Store("Database", "Sales");
  BackupDatabase(platform, sparse, kBak);
  EXPECT_EQ(OnlyCommand().arguments,
            (std::vector<std::string>{"-S", "", "-U", "", "-b", "-x", "-Q", kStatement}));
}

TEST_F(BackupDatabaseTest, NameAndPathReachTheStatementQuoted) {
  settings.Store("Database", "Sa]es $(Var)");
  const std::string bak = "D:\\O'Brien\\Sa]es.bak";
  BackupDatabase(platform, settings, bak);
  EXPECT_EQ(Statement(),
            "BACKUP DATABASE [Sa]]es $(Var)] TO DISK='D:\\O''Brien\\Sa]es.bak' WITH INIT");
}

TEST_F(BackupDatabaseTest, StatementNamesTheNativePathButTheFileIsCheckedByItsOwn) {
  platform.nativePath = [](const std::string& path) {
    return path == kBak ? std::string("/mnt/d/Backup/Sales.bak") : path;
  };
  EXPECT_TRUE(Dump());
  EXPECT_EQ(Statement(), "BACKUP DATABASE [Sales] TO DISK='/mnt/d/Backup/Sales.bak' WITH INIT");
}

TEST_F(BackupDatabaseTest, ReadOnlyDumpOfThePreviousRunIsRemovedFirst) {
  platform.AddFile(kBak, "old dump").readOnly = true;
  bool oldDumpGoneAtStart = false;
  platform.onRun = [&](FakePlatform& fake, const Command&) {
    oldDumpGoneAtStart = fake.files.count(kBak) == 0;
    fake.AddFile(kBak, "new dump");
    return 0;
  };
  EXPECT_TRUE(Dump());
  EXPECT_TRUE(oldDumpGoneAtStart);
  EXPECT_EQ(platform.journal, (std::vector<std::string>{
                                  "ClearAttributes D:\\Backup\\Sales.bak",
                                  "DeleteFile D:\\Backup\\Sales.bak",
                                  "RunCommand sqlcmd",
                                  "Beep",
                              }));
}

TEST_F(BackupDatabaseTest, NothingIsRemovedWhenThereIsNoPreviousDump) {
  EXPECT_TRUE(Dump());
  EXPECT_EQ(platform.journal, (std::vector<std::string>{"RunCommand sqlcmd", "Beep"}));
}

struct RemovalFailureCase {
  const char* name;
  const char* operation;
  bool result;
};

class RemovalFailureTest : public BackupDatabaseTest,
                           public ::testing::WithParamInterface<RemovalFailureCase> {};

// Every removal step is still tried and the dump still runs; WITH INIT then
// overwrites the old file.
TEST_P(RemovalFailureTest, DumpRunsAnyway) {
  platform.AddFile(kBak, "old dump").readOnly = true;
  platform.FailOn(GetParam().operation, kBak, "broken");
  EXPECT_EQ(Dump(), GetParam().result);
  EXPECT_EQ(platform.journal, (std::vector<std::string>{
                                  "ClearAttributes D:\\Backup\\Sales.bak",
                                  "DeleteFile D:\\Backup\\Sales.bak",
                                  "RunCommand sqlcmd",
                                  "Beep",
                              }));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RemovalFailureTest,
    ::testing::Values(RemovalFailureCase{"ClearAttributesFails", "ClearAttributes", true},
                      RemovalFailureCase{"DeleteFileFails", "DeleteFile", true},
                      // The same check after the dump fails too, and decides.
                      RemovalFailureCase{"FileExistsFails", "FileExists", false}),
    testing::CaseName());

struct OutcomeCase {
  const char* name;
  int status;
  bool writesFile;
  bool result;
};

class DumpOutcomeTest : public BackupDatabaseTest,
                        public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DumpOutcomeTest, NeedsStatusZeroAndTheFileAndAlwaysBeeps) {
  const OutcomeCase c = GetParam();
  platform.onRun = [c](FakePlatform& fake, const Command&) {
    if (c.writesFile) fake.AddFile(kBak, "new dump");
    return c.status;
  };
  EXPECT_EQ(Dump(), GetParam().result);
  EXPECT_EQ(platform.JournalOf("Beep").size(), 1u);
  EXPECT_EQ(platform.journal.back(), "Beep");
}

INSTANTIATE_TEST_SUITE_P(Sqlcmd, DumpOutcomeTest,
                         ::testing::Values(OutcomeCase{"StatusZeroWithFile", 0, true, true},
                                           OutcomeCase{"StatusZeroWithoutFile", 0, false, false},
                                           OutcomeCase{"StatusOneWithFile", 1, true, false},
                                           OutcomeCase{"StatusOneWithoutFile", 1, false, false},
                                           OutcomeCase{"NegativeStatus", -1, true, false}),
                         testing::CaseName());

TEST_F(BackupDatabaseTest, SqlcmdThatCannotStartFailsWithoutBeep) {
  platform.installedPrograms.clear();
  EXPECT_FALSE(Dump());
  EXPECT_EQ(platform.journal, std::vector<std::string>{"RunCommand sqlcmd"});
  EXPECT_TRUE(platform.criticalMessages.empty());
}

}  // namespace
}  // namespace backup
