// Runs of the built preflight program in the sandbox: the settings on D:,
// the stand-ins and the real curl where the backup finds them, and what it
// prints.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"

namespace backup::testing {
namespace {

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

// A night whose every setting and program is in place; a case changes it.
const std::string kGoodSettings =
    kBackupLines + "Server=db1\r\nUseWindowsAuth=yes\r\n" + "Password=" + kSqlPassword.value +
    "\r\n" + TelegramLines(kBotToken.value) + "HeartbeatUrl=https://hc-ping.example/MkBeat0a1b\r\n";

void GoodNight(Sandbox& box) {
  box.InstallEveryTool();
  box.WriteMainSettings(kGoodSettings);
}

struct PreflightCase {
  const char* name;
  std::function<void(Sandbox&)> setUp;
  std::vector<std::string> arguments;
  int status;
  std::vector<std::string> lines;  // each the start of a line of the output
};

class PreflightRunTest : public ::testing::TestWithParam<PreflightCase> {};

TEST_P(PreflightRunTest, PrintsItsFindingsAndEndsWithTheirStatus) {
  Sandbox box;
  GetParam().setUp(box);
  const Sandbox::Result result = box.RunCheck(GetParam().arguments);
  const std::vector<std::string> lines = OutputLines(result.standardOutput);
  EXPECT_EQ(result.exitStatus, GetParam().status) << result.standardOutput;
  for (const std::string& start : GetParam().lines) {
    EXPECT_TRUE(HasLineStartingWith(lines, start)) << start << "\n" << result.standardOutput;
  }
  // A run of the checks says whether it found a problem, in its last line
  // and in its status alike.
  if (GetParam().status != 2 && !lines.empty() && lines.back().starts_with("summary  ")) {
    EXPECT_EQ(HasLineStartingWith(lines, "problem  "), result.exitStatus == 1)
        << result.standardOutput;
  }
  for (const std::string& secret :
       {kSqlPassword.value, kBotToken.value, std::string("MkBeat0a1b")}) {
    EXPECT_EQ(result.standardOutput.find(secret), std::string::npos) << "a secret is printed";
  }
  EXPECT_EQ(result.standardError, "");
}

// Rows for each check can be added here; a good night has none of their
// problems.
const PreflightCase kCases[] = {
    {"GoodNightHasNoProblem",
     GoodNight,
     {},
     0,
     {"ok       settings.txt read", "ok       sqlcmd found: the ODBC sqlcmd",
      "ok       PowerShell found, with Compress-Archive",
      "ok       WinRAR found: ", "ok       telegrambackup: curl 7.",
      "ok       HeartbeatUrl: an https:// address", "summary  no problem"}},
    {"MissingSettingsFile",
     [](Sandbox& box) { box.InstallEveryTool(); },
     {},
     1,
     {"problem  settings.txt not found", "warning  SQL Server not checked", "ok       sqlcmd found",
      "summary  1 problem"}},
    {"HelpWithoutSettings", [](Sandbox&) {}, {"--help"}, 0, {"Usage: backup-check"}},
    {"VersionWithoutSettings", [](Sandbox&) {}, {"--version"}, 0, {"backup-check version "}},
    {"UnknownOption",
     GoodNight,
     {"--send-test-mails"},
     2,
     {"backup-check: unknown option \"--send-test-mails\""}},
    {"SqlcmdMissing",
     [](Sandbox& box) {
       GoodNight(box);
       box.RemoveFromPath("sqlcmd");
     },
     {},
     1,
     {"problem  sqlcmd cannot be started"}},
    {"TestMailWithoutMail",
     GoodNight,
     {"--send-test-mail"},
     1,
     {"problem  gmailbackup: --send-test-mail sent nothing"}},
    // The output is UTF-8 also from the Windows program, and the path comes
    // from the settings as the backup reads them.
    {"NonAsciiPathInAWarning",
     [](Sandbox& box) {
       box.InstallOnPath("sqlcmd");
       box.InstallOnPath("powershell");
       box.WriteMainSettings(
           *InSettingsEncoding("LocalBackupDir=D:\\Sicherung\r\n"
                               "Database=Bücher\r\nUseWindowsAuth=yes\r\n"));
     },
     {},
     0,
     {"warning  WinRAR is not next to the backup program, in C:\\Program Files\\WinRAR or in "
      "C:\\Program Files (x86)\\WinRAR: a backup larger than 40 MiB needs it, and how large this "
      "one is is not known yet (no D:\\Sicherung\\Bücher.bak)"}},
};

INSTANTIATE_TEST_SUITE_P(Preflight, PreflightRunTest, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace backup::testing
