#include "production/database_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/production/expect_command.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::ExpectCommand;
using testing::FakePlatform;

std::string QueryFor(const std::string& literal) {
  return "SET NOCOUNT ON; SELECT 'backup-check', ISNULL(DB_ID(" + literal +
         "), 0), ISNULL(HAS_PERMS_BY_NAME(" + literal +
         ", 'DATABASE', 'BACKUP DATABASE'), 0), CASE WHEN HAS_PERMS_BY_NAME(NULL, NULL, "
         "'CREATE ANY DATABASE') = 1 OR HAS_PERMS_BY_NAME(N'master', 'DATABASE', "
         "'CREATE DATABASE') = 1 THEN 1 ELSE 0 END, SUSER_SNAME()";
}

// A server reached with SQL Server authentication; what sqlcmd prints and
// its status are each test's.
class CheckSqlServerTest : public ::testing::Test {
 protected:
  CheckSqlServerTest() {
    settings.Store("Server", "DBHOST\\SQLEXPRESS");
    settings.Store("Database", "Sales");
    settings.Store("User", "backup");
    settings.Store("Password", "s3cret");
  }

  Findings Check(int status, std::string printed) {
    platform.onRun = [status](FakePlatform&, const Command&) { return status; };
    platform.printed = [printed = std::move(printed)](const Command&) { return printed; };
    return CheckSqlServer(platform, settings);
  }

  FakePlatform platform;
  SettingsStore settings;
};

TEST_F(CheckSqlServerTest, AsksWithTheDumpsConnectionAndThePasswordOnlyInTheEnvironment) {
  Check(0, "backup-check,5,1,1,backup\r\n");
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_TRUE(platform.runs[0].wait);
  Command expected;
  expected.program = "sqlcmd";
  expected.arguments = {"-S",
                        "DBHOST\\SQLEXPRESS",
                        "-U",
                        "backup",
                        "-b",
                        "-x",
                        "-h",
                        "-1",
                        "-W",
                        "-s",
                        ",",
                        "-t",
                        "30",
                        "-Q",
                        QueryFor("N'Sales'")};
  expected.extraEnvironment = {{"SQLCMDPASSWORD", "s3cret"}};
  ExpectCommand(platform.runs[0].command, expected);
}

TEST_F(CheckSqlServerTest, WindowsLoginIsTheDumpsToo) {
  settings.Store("UseWindowsAuth", "TRUE");
  const Findings findings = Check(0, "backup-check,5,1,1,HOST\\admin\r\n");
  ASSERT_EQ(platform.runs.size(), 1u);
  const std::vector<std::string>& arguments = platform.runs[0].command.arguments;
  EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 5),
            (std::vector<std::string>{"-S", "DBHOST\\SQLEXPRESS", "-E", "-b", "-x"}));
  EXPECT_TRUE(platform.runs[0].command.extraEnvironment.empty());
  ASSERT_FALSE(findings.empty());
  // With Windows authentication the check's own account logs in, which need
  // not be the task's.
  EXPECT_EQ(findings[0].text,
            "sqlcmd connected to \"DBHOST\\SQLEXPRESS\" as \"HOST\\admin\" (Windows "
            "authentication: the scheduled task logs in as its own account)");
}

TEST_F(CheckSqlServerTest, DatabaseNameReachesTheServerOnlyAsAStringLiteral) {
  settings.Store("Database", "O'Brien] $(x)");
  Check(0, "backup-check,5,1,1,backup\r\n");
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_EQ(platform.runs[0].command.arguments.back(), QueryFor("N'O''Brien] $(x)'"));
}

struct Expected {
  Verdict verdict;
  std::string key;
  bool operator==(const Expected&) const = default;
};

void PrintTo(const Expected& expected, std::ostream* out) {
  static const char* const kNames[] = {"ok", "warning", "problem"};
  *out << kNames[static_cast<int>(expected.verdict)] << " " << expected.key;
}

struct AnswerCase {
  const char* name;
  bool verify;  // verifybackup=Y
  int status;
  std::string printed;
  std::vector<Expected> findings;
  std::string lastText;  // the text of the last finding
};

void PrintTo(const AnswerCase& shown, std::ostream* out) { *out << shown.name; }

class AnswerTest : public CheckSqlServerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, GivesTheFindings) {
  if (GetParam().verify) settings.Store("verifybackup", "y");
  const Findings findings = Check(GetParam().status, GetParam().printed);
  std::vector<Expected> got;
  for (const Finding& finding : findings) {
    got.push_back({finding.verdict, finding.key});
    EXPECT_EQ(finding.file, "");
    EXPECT_EQ(finding.line, 0);
    EXPECT_EQ(finding.text.find('\n'), std::string::npos) << finding.text;
    EXPECT_EQ(finding.text.find('\r'), std::string::npos) << finding.text;
  }
  EXPECT_EQ(got, GetParam().findings);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.back().text, GetParam().lastText);
}

const Expected kConnected{Verdict::kOk, "Server"};
const Expected kDatabaseOk{Verdict::kOk, "Database"};

INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, AnswerTest,
    ::testing::Values(
        AnswerCase{"EverythingGrantedWithoutVerification",
                   false,
                   0,
                   "backup-check,5,1,0,backup\r\n",
                   {kConnected, kDatabaseOk, kDatabaseOk},
                   "the login \"backup\" may back up \"Sales\""},
        AnswerCase{"EverythingGrantedWithVerification",
                   true,
                   0,
                   "backup-check,5,1,1,backup\r\n",
                   {kConnected, kDatabaseOk, kDatabaseOk, {Verdict::kOk, "verifybackup"}},
                   "the login \"backup\" may verify the backup (CREATE DATABASE, which "
                   "RESTORE VERIFYONLY needs)"},
        AnswerCase{"NoSuchDatabase",
                   true,
                   0,
                   "backup-check,0,0,1,backup\r\n",
                   {kConnected, {Verdict::kProblem, "Database"}},
                   "the server has no database \"Sales\" that the login \"backup\" may see: "
                   "check Database (its exact name)"},
        AnswerCase{"NoBackupRight",
                   false,
                   0,
                   "backup-check,5,0,0,backup\r\n",
                   {kConnected, kDatabaseOk, {Verdict::kProblem, "Database"}},
                   "the login \"backup\" may not back up \"Sales\": make its user in that "
                   "database a member of db_backupoperator (or GRANT BACKUP DATABASE to it)"},
        AnswerCase{"NoCreateDatabaseRightWithVerification",
                   true,
                   0,
                   "backup-check,5,1,0,backup\r\n",
                   {kConnected, kDatabaseOk, kDatabaseOk, {Verdict::kProblem, "verifybackup"}},
                   "the login \"backup\" lacks CREATE DATABASE, which RESTORE VERIFYONLY needs, "
                   "so every verified backup would fail: GRANT CREATE ANY DATABASE to it, or "
                   "turn verifybackup off"},
        AnswerCase{"AnswerAmongOtherLinesAndALoginWithAComma",
                   false,
                   0,
                   "Changed database context to 'master'.\r\nbackup-check,7,1,1,DOM\\svc, "
                   "two\r\n",
                   {kConnected, kDatabaseOk, kDatabaseOk},
                   "the login \"DOM\\svc, two\" may back up \"Sales\""},
        AnswerCase{"LoginRefused",
                   false,
                   1,
                   "Sqlcmd: Error: Microsoft ODBC Driver 17 for SQL Server : Login failed for "
                   "user 'backup'..\r\n",
                   {{Verdict::kProblem, "Password"}},
                   "sqlcmd could not connect to \"DBHOST\\SQLEXPRESS\" or run the check's query: "
                   "Sqlcmd: Error: Microsoft ODBC Driver 17 for SQL Server : Login failed for "
                   "user 'backup'..; check User and Password"},
        AnswerCase{"ServerUnreachable",
                   false,
                   1,
                   "Sqlcmd: Error: Login timeout expired.\r\n\r\nSqlcmd: Error: A "
                   "network-related error has occurred.\r\n",
                   {{Verdict::kProblem, "Server"}},
                   "sqlcmd could not connect to \"DBHOST\\SQLEXPRESS\" or run the check's query: "
                   "Sqlcmd: Error: Login timeout expired. / Sqlcmd: Error: A network-related "
                   "error has occurred.; check Server and that SQL Server is running and "
                   "reachable"},
        AnswerCase{"SuccessWithoutAnswer",
                   false,
                   0,
                   "",
                   {{Verdict::kProblem, "Server"}},
                   "sqlcmd ended without the check's answer: (nothing)"},
        AnswerCase{"AnswerThatIsNotNumbers",
                   false,
                   0,
                   "backup-check,NULL,1,1,backup\r\n",
                   {{Verdict::kProblem, "Server"}},
                   "sqlcmd ended without the check's answer: backup-check,NULL,1,1,backup"}),
    testing::CaseName());

TEST_F(CheckSqlServerTest, RefusedWindowsLoginNamesTheAccount) {
  settings.Store("UseWindowsAuth", "yes");
  const Findings findings = Check(1, "Login failed for user 'HOST\\admin'.\r\n");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].key, "UseWindowsAuth");
  EXPECT_NE(findings[0].text.find("the account running this check has no login on the server"),
            std::string::npos)
      << findings[0].text;
}

TEST_F(CheckSqlServerTest, EmptyDatabaseIsAProblemAfterTheConnection) {
  settings.Store("Database", "");
  const Findings findings = Check(0, "backup-check,0,0,0,backup\r\n");
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].verdict, Verdict::kOk);
  EXPECT_EQ(findings[1].verdict, Verdict::kProblem);
  EXPECT_EQ(findings[1].text, "Database is not set: write the name of the database to back up");
}

TEST_F(CheckSqlServerTest, MissingSqlcmdIsAProblemNotAThrow) {
  platform.installedPrograms.clear();
  const Findings findings = CheckSqlServer(platform, settings);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].verdict, Verdict::kProblem);
  EXPECT_EQ(findings[0].text,
            "sqlcmd could not be started: RunCommand: The system cannot find the file specified.; "
            "install sqlcmd and put its folder on the system PATH");
}

}  // namespace
}  // namespace backup
