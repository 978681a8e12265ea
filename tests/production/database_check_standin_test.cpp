// The SQL Server check against the sqlcmd stand-in, started for real by the
// system's own platform: the stand-in takes only the exact arguments and
// query the check must give (on Windows after their trip through the
// command line), and answers as its controls say.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_platform.h"
#include "production/database_check.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

// The fake platform, but sqlcmd is the stand-in, run by the real platform
// with the test's controls in its environment.
class StandinSqlcmdPlatform : public testing::FakePlatform {
 public:
  CommandResult RunCommand(const Command& command, bool wait) override {
    Command standin = command;
    if (standin.program == "sqlcmd") standin.program = StandinPath();
    standin.extraEnvironment.insert(standin.extraEnvironment.end(), controls.begin(),
                                    controls.end());
    return system_.RunCommand(standin, wait);
  }

  std::vector<std::pair<std::string, std::string>> controls;

 private:
#ifdef _WIN32
  // The stand-ins' folder is beside the test programs' folders.
  std::string StandinPath() { return system_.ProgramFolder() + "\\..\\..\\standins\\sqlcmd.exe"; }
  SystemPlatform system_;
#else
  std::string StandinPath() { return BACKUP_STANDINS_DIR "/sqlcmd"; }
  // Only commands run here: no path of the test is mapped.
  SystemPlatform system_{"/nonexistent"};
#endif
};

struct StandinCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;  // over the fixture's
  std::vector<std::pair<std::string, std::string>> controls;
  std::vector<Verdict> verdicts;
  std::string firstText;
};

void PrintTo(const StandinCase& shown, std::ostream* out) { *out << shown.name; }

class CheckAgainstStandin : public ::testing::TestWithParam<StandinCase> {};

TEST_P(CheckAgainstStandin, ReadsTheAnswer) {
  SettingsStore settings;
  settings.Store("Server", "DBHOST\\SQLEXPRESS");
  settings.Store("Database", "O'Brien");
  settings.Store("User", "backup");
  settings.Store("Password", "s3cret");
  settings.Store("verifybackup", "Y");
  for (const auto& [key, value] : GetParam().settings) settings.Store(key, value);
  StandinSqlcmdPlatform platform;
  platform.controls = GetParam().controls;
  platform.controls.emplace_back("STANDIN_SQLCMD_PASSWORD", "s3cret");
  const Findings findings = CheckSqlServer(platform, settings);
  std::vector<Verdict> verdicts;
  for (const Finding& finding : findings) verdicts.push_back(finding.verdict);
  EXPECT_EQ(verdicts, GetParam().verdicts);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0].text, GetParam().firstText);
}

using enum Verdict;
const std::string kConnected =
    "sqlcmd connected to \"DBHOST\\SQLEXPRESS\" as \"backup\" (SQL Server authentication)";

INSTANTIATE_TEST_SUITE_P(
    Sqlcmd, CheckAgainstStandin,
    ::testing::Values(
        StandinCase{"EverythingGranted", {}, {}, {kOk, kOk, kOk, kOk}, kConnected},
        StandinCase{"WindowsLogin",
                    {{"UseWindowsAuth", "yes"}},
                    {},
                    {kOk, kOk, kOk, kOk},
                    "sqlcmd connected to \"DBHOST\\SQLEXPRESS\" as \"STANDIN\\windows-user\" "
                    "(Windows authentication: the scheduled task logs in as its own account)"},
        StandinCase{"NoSuchDatabase",
                    {},
                    {{"STANDIN_SQLCMD_NO_DATABASE", "1"}},
                    {kOk, kProblem},
                    kConnected},
        StandinCase{"BackupRightOnly",
                    {},
                    {{"STANDIN_SQLCMD_RIGHTS", "backup"}},
                    {kOk, kOk, kOk, kProblem},
                    kConnected},
        StandinCase{"NoRights",
                    {},
                    {{"STANDIN_SQLCMD_RIGHTS", "none"}},
                    {kOk, kOk, kProblem, kProblem},
                    kConnected},
        StandinCase{"WrongPassword",
                    {{"Password", "s3cre"}},
                    {},
                    {kProblem},
                    "sqlcmd could not connect to \"DBHOST\\SQLEXPRESS\" or run the check's query: "
                    "sqlcmd stand-in: Sqlcmd: Error: Microsoft ODBC Driver 17 for SQL Server : "
                    "Login failed for user 'backup'..; check User and Password"}),
    testing::CaseName());

}  // namespace
}  // namespace backup
