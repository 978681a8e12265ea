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

  bool Dump() { return BackupDatabase(platform, settings, kBak).succeeded; }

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
  const char* content;  // what sqlcmd leaves at bakPath; nullptr: no file
  bool result;
};

class DumpOutcomeTest : public BackupDatabaseTest,
                        public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DumpOutcomeTest, NeedsStatusZeroAndANonEmptyFileAndAlwaysBeeps) {
  const OutcomeCase c = GetParam();
  platform.onRun = [c](FakePlatform& fake, const Command&) {
    if (c.content != nullptr) fake.AddFile(kBak, c.content);
    return c.status;
  };
  EXPECT_EQ(Dump(), GetParam().result);
  EXPECT_EQ(platform.JournalOf("Beep").size(), 1u);
  EXPECT_EQ(platform.journal.back(), "Beep");
}

INSTANTIATE_TEST_SUITE_P(Sqlcmd, DumpOutcomeTest,
                         ::testing::Values(OutcomeCase{"StatusZeroWithFile", 0, "dump", true},
                                           OutcomeCase{"StatusZeroWithoutFile", 0, nullptr, false},
                                           // A backup is never empty.
                                           OutcomeCase{"StatusZeroWithEmptyFile", 0, "", false},
                                           OutcomeCase{"OneByteIsAFile", 0, "x", true},
                                           OutcomeCase{"StatusOneWithFile", 1, "dump", false},
                                           OutcomeCase{"StatusOneWithoutFile", 1, nullptr, false},
                                           OutcomeCase{"NegativeStatus", -1, "dump", false}),
                         testing::CaseName());

TEST_F(BackupDatabaseTest, LengthThatCannotBeMeasuredIsAFailedDump) {
  platform.FailOn("FileLength", kBak, "broken");
  EXPECT_FALSE(Dump());
}

// "verifybackup": the dump carries checksums, then a second sqlcmd run with
// the same connection checks the file.
struct VerifyCase {
  const char* name;
  const char* flag;  // nullptr: not set
  int dumpStatus;
  const char* dumpContent;          // nullptr: no file
  std::optional<int> verifyStatus;  // nothing: the second sqlcmd cannot start
  bool checksum;                    // the dump is made WITH CHECKSUM
  bool verifies;                    // a second sqlcmd run is made
  bool result;
};

class VerifyTest : public BackupDatabaseTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTest, VerifiesOnlyAGoodDumpAndDecidesByIt) {
  const VerifyCase c = GetParam();
  if (c.flag != nullptr) settings.Store("verifybackup", c.flag);
  platform.onRun = [c](FakePlatform& fake, const Command&) {
    if (fake.runs.size() > 1) return *c.verifyStatus;
    if (c.dumpContent != nullptr) fake.AddFile(kBak, c.dumpContent);
    if (!c.verifyStatus) fake.FailOn("RunCommand", "sqlcmd", "cannot start");
    return c.dumpStatus;
  };
  EXPECT_EQ(Dump(), c.result);
  ASSERT_EQ(platform.runs.size(), c.verifies ? 2u : 1u);
  EXPECT_EQ(platform.runs[0].command.arguments.back(),
            c.checksum
                ? "BACKUP DATABASE [Sales] TO DISK='D:\\Backup\\Sales.bak' WITH INIT, CHECKSUM"
                : kStatement);
  // The beep tells that the dump has ended; the verification adds none.
  EXPECT_EQ(platform.JournalOf("Beep").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Flag, VerifyTest,
    ::testing::Values(
        VerifyCase{"Off", nullptr, 0, "dump", 0, false, false, true},
        VerifyCase{"YesIsNotAFlag", "Yes", 0, "dump", 0, false, false, true},
        VerifyCase{"OnAndVerified", "Y", 0, "dump", 0, true, true, true},
        VerifyCase{"LowerCaseOn", "y", 0, "dump", 0, true, true, true},
        VerifyCase{"VerificationFails", "Y", 0, "dump", 1, true, true, false},
        VerifyCase{"VerifierCannotStart", "Y", 0, "dump", std::nullopt, true, true, false},
        VerifyCase{"FailedDumpIsNotVerified", "Y", 1, "dump", 0, true, false, false},
        VerifyCase{"MissingDumpIsNotVerified", "Y", 0, nullptr, 0, true, false, false},
        VerifyCase{"EmptyDumpIsNotVerified", "Y", 0, "", 0, true, false, false}),
    testing::CaseName());

struct VerifyConnectionCase {
  const char* name;
  bool windows;
};

class VerifyConnectionTest : public BackupDatabaseTest,
                             public ::testing::WithParamInterface<VerifyConnectionCase> {};

TEST_P(VerifyConnectionTest, VerificationConnectsAsTheDumpDid) {
  settings.Store("verifybackup", "Y");
  if (GetParam().windows) settings.Store("UseWindowsAuth", "yes");
  settings.Store("Database", "Sa]es");
  const std::string bak = "D:\\O'Brien\\Sales.bak";
  platform.onRun = [bak](FakePlatform& fake, const Command&) {
    fake.AddFile(bak, "dump");
    return 0;
  };
  EXPECT_TRUE(BackupDatabase(platform, settings, bak).succeeded);
  ASSERT_EQ(platform.runs.size(), 2u);
  Command expected = platform.runs[0].command;
  expected.arguments.back() =
      "RESTORE VERIFYONLY FROM DISK='D:\\O''Brien\\Sales.bak' WITH CHECKSUM";
  ExpectCommand(platform.runs[1].command, expected);
  EXPECT_TRUE(platform.runs[1].wait);
  EXPECT_EQ(platform.runs[0].command.arguments.back(),
            "BACKUP DATABASE [Sa]]es] TO DISK='D:\\O''Brien\\Sales.bak' WITH INIT, CHECKSUM");
}

INSTANTIATE_TEST_SUITE_P(Authentication, VerifyConnectionTest,
                         ::testing::Values(VerifyConnectionCase{"SqlLogin", false},
                                           VerifyConnectionCase{"Windows", true}),
                         testing::CaseName());

TEST_F(BackupDatabaseTest, SqlcmdThatCannotStartFailsWithoutBeep) {
  platform.installedPrograms.clear();
  EXPECT_FALSE(Dump());
  EXPECT_EQ(platform.journal, std::vector<std::string>{"RunCommand sqlcmd"});
  EXPECT_TRUE(platform.criticalMessages.empty());
}

// What the stage passes on: why it failed, in words for an administrator,
// and what its last sqlcmd run printed (nothing when sqlcmd never ran).
struct StageOutcomeCase {
  const char* name;
  bool verify;
  int dumpStatus;
  int verifyStatus;
  std::optional<std::string> dump;  // what sqlcmd leaves at kBak, if anything
  bool starts;                      // sqlcmd can be started
  bool succeeded;
  const char* reason;
  const char* passedOn;
};

class StageOutcomeTest : public BackupDatabaseTest,
                         public ::testing::WithParamInterface<StageOutcomeCase> {};

TEST_P(StageOutcomeTest, SaysWhyAndPassesOnWhatTheLastSqlcmdRunPrinted) {
  const StageOutcomeCase c = GetParam();
  if (c.verify) settings.Store("verifybackup", "Y");
  if (!c.starts) {
    platform.FailOn("RunCommand", "sqlcmd",
                    "RunCommand sqlcmd: searched PATH (C:\\Windows\\system32;C:\\Windows): "
                    "The system cannot find the file specified. (2)");
  }
  platform.onRun = [c](FakePlatform& fake, const Command&) {
    if (fake.runs.size() > 1) return c.verifyStatus;
    if (c.dump) fake.AddFile(kBak, *c.dump);
    return c.dumpStatus;
  };
  platform.printed = [](const Command& command) {
    return command.arguments.back().starts_with("RESTORE") ? "verify said" : "dump said";
  };
  const StageResult result = BackupDatabase(platform, settings, kBak);
  EXPECT_EQ(result.succeeded, c.succeeded);
  EXPECT_EQ(result.reason, c.reason);
  EXPECT_EQ(result.toolOutput, c.passedOn);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StageOutcomeTest,
    ::testing::Values(
        StageOutcomeCase{"DumpSucceeds", false, 0, 0, "dump", true, true, "", "dump said"},
        StageOutcomeCase{"DumpFails", false, 1, 0, "dump", true, false,
                         "sqlcmd ended with exit status 1", "dump said"},
        // A crashed sqlcmd on Windows: the status is an NTSTATUS code.
        StageOutcomeCase{"DumpCrashes", false, -1073741819, 0, std::nullopt, true, false,
                         "sqlcmd ended with exit status -1073741819 (0xC0000005)", "dump said"},
        StageOutcomeCase{"DumpLeavesNoFile", false, 0, 0, std::nullopt, true, false,
                         "sqlcmd ended with exit status 0, but there is no D:\\Backup\\Sales.bak",
                         "dump said"},
        StageOutcomeCase{"DumpLeavesAnEmptyFile", false, 0, 0, "", true, false,
                         "D:\\Backup\\Sales.bak is empty after sqlcmd ended", "dump said"},
        StageOutcomeCase{"VerificationFails", true, 0, 1, "dump", true, false,
                         "the verification of D:\\Backup\\Sales.bak failed: sqlcmd ended with exit "
                         "status 1",
                         "verify said"},
        StageOutcomeCase{"DumpAndVerificationSucceed", true, 0, 0, "dump", true, true, "",
                         "verify said"},
        // The platform's text, which names where sqlcmd was looked for.
        StageOutcomeCase{
            "SqlcmdCannotStart", false, 0, 0, "dump", false, false,
            "RunCommand sqlcmd: searched PATH (C:\\Windows\\system32;C:\\Windows): The "
            "system cannot find the file specified. (2)",
            ""}),
    testing::CaseName());

TEST_F(BackupDatabaseTest, FailureMeasuringTheDumpIsTheReason) {
  platform.FailOn("FileLength", kBak, "FileLength D:\\Backup\\Sales.bak: Access is denied. (5)");
  const StageResult result = BackupDatabase(platform, settings, kBak);
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.reason, "FileLength D:\\Backup\\Sales.bak: Access is denied. (5)");
}

}  // namespace
}  // namespace backup
