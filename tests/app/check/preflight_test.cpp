#include "app/check/preflight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::CaseName;
using testing::FakePlatform;

constexpr const char* kMain = "d:\\korvalendium\\settings.txt";
constexpr const char* kOptional = "d:\\korvalendium\\settingsdb.txt";

// --- Options ---------------------------------------------------------------------

struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  PreflightOptions expected;
};

bool operator==(const PreflightOptions& a, const PreflightOptions& b) {
  return a.help == b.help && a.version == b.version && a.sendTestMail == b.sendTestMail &&
         a.sendTestMessage == b.sendTestMessage && a.unknown == b.unknown;
}

class OptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, ReadsEachOptionAndStopsAtTheFirstUnknownOne) {
  const PreflightOptions options = ParsePreflightOptions(GetParam().arguments);
  EXPECT_TRUE(options == GetParam().expected) << "unknown: " << options.unknown.value_or("-");
}

PreflightOptions Options(bool help, bool version, bool mail, bool message,
                         std::optional<std::string> unknown = std::nullopt) {
  PreflightOptions options;
  options.help = help;
  options.version = version;
  options.sendTestMail = mail;
  options.sendTestMessage = message;
  options.unknown = std::move(unknown);
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, OptionsTest,
    ::testing::Values(
        OptionsCase{"None", {}, Options(false, false, false, false)},
        OptionsCase{"Help", {"--help"}, Options(true, false, false, false)},
        OptionsCase{"Version", {"--version"}, Options(false, true, false, false)},
        OptionsCase{"BothSends",
                    {"--send-test-message", "--send-test-mail"},
                    Options(false, false, true, true)},
        OptionsCase{"Unknown",
                    {"--send-test-mails"},
                    Options(false, false, false, false, "--send-test-mails")},
        OptionsCase{"UnknownAfterAKnownOne",
                    {"--send-test-mail", "-h", "--help"},
                    Options(false, false, true, false, "-h")},
        OptionsCase{"WindowsStyle", {"/?"}, Options(false, false, false, false, "/?")},
        OptionsCase{"AnEmptyArgument", {""}, Options(false, false, false, false, "")}),
    CaseName());

// --- Lines -------------------------------------------------------------------------

struct FormatCase {
  const char* name;
  Finding finding;
  std::string line;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, NamesWhatIsKnownOfWhere) {
  EXPECT_EQ(FormatFinding(GetParam().finding), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Findings, FormatTest,
    ::testing::Values(
        FormatCase{"FileLineAndKey",
                   {Verdict::kProblem, kMain, 12, "verifybackup",
                    "\"Yes\" reads as off; write Y to turn it on"},
                   "problem  settings.txt:12 verifybackup: \"Yes\" reads as off; write Y to turn "
                   "it on"},
        FormatCase{"FileWithoutLine",
                   {Verdict::kOk, kOptional, 0, "", "read"},
                   "ok       settingsdb.txt read"},
        FormatCase{"KeyAlone",
                   {Verdict::kWarning, "", 0, "HeartbeatUrl", "a plain http:// address"},
                   "warning  HeartbeatUrl: a plain http:// address"},
        FormatCase{"TextAlone", {Verdict::kOk, "", 0, "", "sqlcmd found"}, "ok       sqlcmd found"},
        FormatCase{"LineWithoutFileIsNotShown",
                   {Verdict::kOk, "", 7, "", "sqlcmd found"},
                   "ok       sqlcmd found"},
        FormatCase{"FileWithoutFolder",
                   {Verdict::kProblem, "settings.txt", 3, "", "x"},
                   "problem  settings.txt:3 x"}),
    CaseName());

// A console line is broken at spaces under the findings' indent, never
// inside a word, a path or an account's name.
struct WrapCase {
  const char* name;
  std::string line;
  std::size_t columns;
  std::vector<std::string> lines;
  friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
};

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, BreaksAtSpacesUnderTheIndent) {
  EXPECT_EQ(WrappedLines(GetParam().line, GetParam().columns, kFindingIndent), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WrapTest,
    ::testing::Values(
        WrapCase{"FitsAsItIs",
                 "problem  S3Endpoint:  two  spaces",
                 34,
                 {"problem  S3Endpoint:  two  spaces"}},
        WrapCase{"BrokenAtTheLastSpaceThatFits",
                 "ok       one two three four five",
                 21,
                 {"ok       one two", "         three four", "         five"}},
        WrapCase{"ALongWordStandsWhole",
                 "warning  icacls: *S-1-5-21-0-0-0-1000:(OI)(CI)F more",
                 24,
                 {"warning  icacls:", "         *S-1-5-21-0-0-0-1000:(OI)(CI)F", "         more"}},
        WrapCase{"NeverWithinTheVerdictsPadding",
                 "problem  D:\\Sicherung\\Bücher.bak x",
                 12,
                 {"problem  D:\\Sicherung\\Bücher.bak", "         x"}},
        WrapCase{"CharactersNotBytes", "ok       Bücher Bücher", 22, {"ok       Bücher Bücher"}}),
    CaseName());

TEST(Summary, CountsEachVerdict) {
  const Finding ok{Verdict::kOk, "", 0, "", "a"};
  const Finding warning{Verdict::kWarning, "", 0, "", "b"};
  const Finding problem{Verdict::kProblem, "", 0, "", "c"};
  EXPECT_EQ(FormatSummary({}), "summary  no problem, no warning, 0 ok");
  EXPECT_EQ(FormatSummary({ok, warning, problem}), "summary  1 problem, 1 warning, 1 ok");
  EXPECT_EQ(FormatSummary({problem, ok, problem, warning, warning, ok, ok}),
            "summary  2 problems, 2 warnings, 3 ok");
}

// --- The program -------------------------------------------------------------------

// The others' checks, scripted: each returns what the test gives for it and
// records that it ran, with the send option it was given.
class ScriptedChecks : public PreflightChecks {
 public:
  Findings SettingsFiles() override { return Called("SettingsFiles"); }
  Findings SqlServer(const SettingsStore&) override { return Called("SqlServer"); }
  Findings Folders(const SettingsStore&) override { return Called("Folders"); }
  // Each destination's check by the area it once was; any other by the
  // name of its copy.
  Findings Check(const Destination& destination, const SettingsStore&, bool sendTest) override {
    static const std::map<std::string_view, std::string> kAreas = {{"networkcopy", "Share"},
                                                                   {"gmailbackup", "Mail"},
                                                                   {"telegrambackup", "Telegram"},
                                                                   {"s3upload", "S3Storage"},
                                                                   {"azureupload", "Azure"}};
    const auto known = kAreas.find(destination.settings.switchKey);
    const std::string area =
        known != kAreas.end() ? known->second : std::string(destination.copyName);
    return Called(sendTest ? area + " with test" : area);
  }
  std::string Reached(const Destination& destination, const SettingsStore&) override {
    const auto found = reached.find(std::string(destination.copyName));
    return found != reached.end() ? found->second : "";
  }
  std::map<std::string, Findings> findings;  // by area: SettingsFiles, SqlServer, ...
  // What each destination's check reaches, by the name of its copy; none
  // when not given.
  std::map<std::string, std::string> reached;
  std::vector<std::string> calls;

 private:
  Findings Called(const std::string& call) {
    calls.push_back(call);
    const auto found = findings.find(call.substr(0, call.find(' ')));
    if (found != findings.end()) return found->second;
    return {{Verdict::kOk, "", 0, "", call + " fine"}};
  }
};

constexpr const char* kGoodSettings =
    "LocalBackupDir=D:\\Backup\r\nDatabase=Sales\r\nServer=localhost\\SQLEXPRESS\r\n"
    "UseWindowsAuth=yes\r\nPassword=Sql-Secret-1\r\nTgBotToken=123456:Bot-Secret-2\r\n";

// A machine where every program answers as it should.
class PreflightTest : public ::testing::Test {
 protected:
  PreflightTest() {
    platform_.AddFile(kMain, kGoodSettings);
    platform_.printed = [](const Command& command) -> std::string {
      if (command.program == "sqlcmd") {
        return "Microsoft (R) SQL Server Command Line Tool\r\nVersion 15.0.2000.5 NT\r\n";
      }
      if (command.program == "powershell") return "Function  Compress-Archive  1.0.1.0\r\n";
      return "curl 8.4.0 (Windows) libcurl/8.4.0\r\n";
    };
  }

  int Run(const std::vector<std::string>& arguments = {}) {
    return RunPreflight(platform_, checks_, arguments, "1.2.3");
  }
  const std::vector<std::string>& Output() const { return platform_.outputLines; }
  std::string OutputText() const {
    std::string text;
    for (const std::string& line : Output()) text += line + "\n";
    return text;
  }
  // The output line that holds `part`, or an empty text.
  std::string LineWith(const std::string& part) const {
    for (const std::string& line : Output()) {
      if (line.find(part) != std::string::npos) return line;
    }
    return "";
  }

  FakePlatform platform_;
  ScriptedChecks checks_;
};

TEST_F(PreflightTest, HelpVersionAndUnknownOptionsNeedNoSettingsAndCheckNothing) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: backup-check [--send-test-mail] [--send-test-message]"},
      {{"--version"}, 0, "backup-check version 1.2.3"},
      {{"--version", "--help"}, 0, "Usage: backup-check [--send-test-mail] [--send-test-message]"},
      {{"--send-test-mail", "--bogus"},
       2,
       "backup-check: unknown option \"--bogus\"; backup-check --help lists the options"},
      // Printed as it came, but never as a terminal's escape sequence.
      {{"--\x1b[2J"},
       2,
       "backup-check: unknown option \"--\\x1b[2J\"; backup-check --help lists "
       "the options"},
  };
  platform_.files.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    platform_.outputLines.clear();
    EXPECT_EQ(Run(c.arguments), c.status);
    ASSERT_FALSE(Output().empty());
    EXPECT_EQ(Output()[0], c.firstLine);
  }
  EXPECT_TRUE(platform_.journal.empty()) << platform_.journal[0];
  EXPECT_TRUE(platform_.runs.empty());
  EXPECT_TRUE(checks_.calls.empty());
}

TEST_F(PreflightTest, GoodSetUpRunsEveryCheckInOrderAndPassesWithoutAProblem) {
  platform_.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
  platform_.AddFile(kOptional, "Database=Sales\r\n");
  EXPECT_EQ(Run(), kPreflightPassed) << OutputText();
  EXPECT_EQ(checks_.calls, (std::vector<std::string>{"SettingsFiles", "SqlServer", "Folders"}));
  const std::vector<std::string> expected = {
      "ok       SettingsFiles fine",
      "ok       settings.txt read, and settingsdb.txt after it",
      "ok       SqlServer fine",
      "ok       gmailbackup: mail not checked: gmailbackup is off and alertonfailure sends no mail",
      "ok       telegrambackup: Telegram not checked: telegrambackup is off and alertonfailure "
      "sends no Telegram message",
      "ok       Folders fine",
      "ok       sqlcmd found: the ODBC sqlcmd, version 15.0.2000.5",
      "ok       PowerShell found, with Compress-Archive",
      "ok       WinRAR found: C:\\Program Files\\WinRAR\\WinRAR.exe",
      "ok       telegrambackup: curl not needed: telegrambackup is off",
      "ok       HeartbeatUrl: not set: no heartbeat is requested after a run",
      "summary  no problem, no warning, 11 ok",
  };
  EXPECT_EQ(Output(), expected);
}

// The S3 bucket is checked where the settings upload to it, after the
// other services; the settings without it add no line (above).
TEST_F(PreflightTest, S3UploadIsCheckedWhenItIsOn) {
  platform_.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
  platform_.AddFile(kOptional, "Database=Sales\r\ns3upload=Y\r\n");
  checks_.findings["S3Storage"] = {
      {Verdict::kWarning, "", 0, "S3AccessKey", "the probe object stays"}};
  EXPECT_EQ(Run(), kPreflightPassed) << OutputText();
  EXPECT_EQ(checks_.calls,
            (std::vector<std::string>{"SettingsFiles", "SqlServer", "S3Storage", "Folders"}));
  EXPECT_EQ(LineWith("probe"), "warning  S3AccessKey: the probe object stays");
}

// The share is told of after the backup folder, whose last archive its room
// is measured against; with every destination on, the others come in the
// run's order before the folders.
TEST_F(PreflightTest, TheShareIsCheckedAfterTheBackupFolder) {
  platform_.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
  platform_.AddFile(kOptional,
                    "networkcopy=Y\r\ngmailbackup=Y\r\ntelegrambackup=Y\r\ns3upload=Y\r\n"
                    "azureupload=Y\r\n");
  EXPECT_EQ(Run(), kPreflightPassed) << OutputText();
  EXPECT_EQ(checks_.calls,
            (std::vector<std::string>{"SettingsFiles", "SqlServer", "Mail", "Telegram", "S3Storage",
                                      "Azure", "Folders", "Share"}));
  EXPECT_EQ(Output()[Output().size() - 7], "ok       Share fine");
}

// A check that waits on a service is named, with its address, before the
// wait, so a silent service shows what is awaited; the line is no finding,
// and what the settings hide in the address stays hidden.
TEST_F(PreflightTest, ACheckThatReachesOutIsNamedBeforeItsFindings) {
  platform_.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
  platform_.AddFile(kOptional, "s3upload=Y\r\nazureupload=Y\r\n");
  checks_.reached["S3 upload"] = "S3 at http://127.0.0.1:18099/Sql-Secret-1";
  checks_.findings["S3Storage"] = {{Verdict::kProblem, "", 0, "S3Endpoint", "no answer"}};
  EXPECT_EQ(Run(), kPreflightFoundProblem) << OutputText();
  const std::vector<std::string>& lines = Output();
  const auto checking =
      std::find(lines.begin(), lines.end(), "checking S3 at http://127.0.0.1:18099/******** ...");
  ASSERT_NE(checking, lines.end()) << OutputText();
  ASSERT_NE(checking + 1, lines.end());
  EXPECT_EQ(*(checking + 1), "problem  S3Endpoint: no answer");
  // Azure reaches nothing here: no line of its own but its finding.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("checking "); }),
            1);
  EXPECT_EQ(lines.back(), "summary  1 problem, no warning, 12 ok");
}

// A cause is told of once: a sqlcmd that cannot be started in the place of
// the SQL Server check, which would fail on it alike; a destination whose
// settings the files' check found a problem in is not checked again.
TEST_F(PreflightTest, EachCauseGivesOneFinding) {
  platform_.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
  std::erase(platform_.installedPrograms, "sqlcmd");
  platform_.AddFile(kOptional, "s3upload=Y\r\nazureupload=Y\r\n");
  checks_.findings["SettingsFiles"] = {
      {Verdict::kProblem, kOptional, 1, "s3upload", "is on, but S3Bucket is not set"},
      {Verdict::kProblem, kOptional, 2, "AzureSasUrl", "the Azure upload would fail"}};
  EXPECT_EQ(Run(), kPreflightFoundProblem) << OutputText();
  EXPECT_EQ(checks_.calls, (std::vector<std::string>{"SettingsFiles", "Folders"}));
  const std::vector<std::string>& lines = Output();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "ok       settings.txt read, and settingsdb.txt after it");
  EXPECT_TRUE(lines[3].starts_with("problem  sqlcmd cannot be started (")) << lines[3];
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("sqlcmd") != line.npos; }),
            1)
      << OutputText();
  EXPECT_EQ(lines.back(), "summary  3 problems, no warning, 8 ok");
}

// On a console every line fits its window; the text is the one a file
// gets, only broken at spaces.
TEST_F(PreflightTest, OnAConsoleLinesFitTheWindow) {
  platform_.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
  EXPECT_EQ(Run(), kPreflightPassed);
  const std::vector<std::string> whole = Output();
  platform_.outputLines.clear();
  platform_.outputWidth = 40;
  EXPECT_EQ(Run(), kPreflightPassed);
  std::string joined;
  for (const std::string& line : Output()) {
    EXPECT_LE(line.size(), 39u) << line;
    if (line.starts_with("         ")) {
      joined += " " + line.substr(9);
    } else {
      joined += (joined.empty() ? "" : "\n") + line;
    }
  }
  std::string expected;
  for (const std::string& line : whole) expected += (expected.empty() ? "" : "\n") + line;
  EXPECT_EQ(joined, expected);
  EXPECT_GT(Output().size(), whole.size());
}

TEST_F(PreflightTest, ExitStatusIsOneExactlyWhenSomeCheckFoundAProblem) {
  struct Case {
    const char* name;
    std::vector<Verdict> verdicts;  // of the SQL Server check
    int status;
  };
  const std::vector<Case> cases = {
      {"nothing found", {}, 0},
      {"ok", {Verdict::kOk}, 0},
      {"warnings", {Verdict::kWarning, Verdict::kWarning}, 0},
      {"a problem", {Verdict::kProblem}, 1},
      {"a problem among others", {Verdict::kOk, Verdict::kWarning, Verdict::kProblem}, 1},
  };
  platform_.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Findings findings;
    for (const Verdict verdict : c.verdicts) findings.push_back({verdict, "", 0, "", "x"});
    checks_.findings["SqlServer"] = findings;
    platform_.outputLines.clear();
    EXPECT_EQ(Run(), c.status) << OutputText();
  }
}

TEST_F(PreflightTest, WithoutUsableSettingsTheChecksThatNeedThemSaySoAndTheRunFails) {
  struct Case {
    const char* name;
    std::string mainFile;  // empty: none
    std::string optionalFile;
    std::string firstLine;  // after the files' check's
  };
  const std::vector<Case> cases = {
      {"missing", "", "LocalBackupDir=D:\\Backup\r\n",
       "problem  settings.txt not found, so the backup stops with \"settings.txt missing or "
       "incomplete.\": write it, starting from settings.txt.example"},
      {"key in another letter case", "localbackupdir=D:\\Backup\r\n", "",
       "problem  settings.txt LocalBackupDir: not set in this file (the key's letter case "
       "counts), so the backup stops with \"settings.txt missing or incomplete.\": add "
       "LocalBackupDir=<folder>"},
      // A file saved with LF line ends: the backup stops before it uses any
      // value, the folder's among them.
      {"saved with LF line ends", "LocalBackupDir=D:\\Backup\nDatabase=Sales\n", "",
       "problem  settings.txt LocalBackupDir: holds a line feed, so the backup stops with "
       "\"Error: the value of LocalBackupDir holds a line feed: settings.txt needs CR LF line "
       "ends\""},
      {"the optional file saved with LF line ends", "LocalBackupDir=D:\\Backup\r\n",
       "Database=Sales\nServer=db1\n",
       "problem  settingsdb.txt Database: holds a line feed, so the backup stops with \"Error: "
       "the value of Database holds a line feed: settings.txt needs CR LF line ends\""},
      // The completeness test looks at the main file alone, as the backup's.
      {"folder only in the optional file", "Database=Sales\r\n", "LocalBackupDir=D:\\Backup\r\n",
       "problem  settings.txt LocalBackupDir: not set in this file (the key's letter case "
       "counts), so the backup stops with \"settings.txt missing or incomplete.\": add "
       "LocalBackupDir=<folder>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.printed = platform_.printed;
    ScriptedChecks checks;
    if (!c.mainFile.empty()) platform.AddFile(kMain, c.mainFile);
    if (!c.optionalFile.empty()) platform.AddFile(kOptional, c.optionalFile);
    EXPECT_EQ(RunPreflight(platform, checks, {}, "1.2.3"), kPreflightFoundProblem);
    EXPECT_EQ(checks.calls, std::vector<std::string>{"SettingsFiles"});
    ASSERT_GE(platform.outputLines.size(), 2u);
    EXPECT_EQ(platform.outputLines[1], c.firstLine);
    for (const std::string area :
         {"SQL Server", "mail", "Telegram", "the folders", "WinRAR", "curl", "the heartbeat"}) {
      EXPECT_NE(std::find(platform.outputLines.begin(), platform.outputLines.end(),
                          "warning  " + area +
                              " not checked: it needs the settings, which could not be read"),
                platform.outputLines.end())
          << area;
    }
    // The programs every run needs are looked at anyway.
    EXPECT_EQ(platform.runs.size(), 2u);
    EXPECT_EQ(platform.outputLines.back(), "summary  1 problem, 7 warnings, 3 ok");
  }
}

TEST_F(PreflightTest, AnUnreadableSettingsFileIsAProblemNamingTheFileAndTheFailure) {
  struct Case {
    const char* file;
    std::string line;
  };
  const std::vector<Case> cases = {
      {kMain,
       "problem  settings.txt cannot be read, so the backup stops with \"Error: ReadLines: "
       "Access is denied.\""},
      {kOptional,
       "problem  settingsdb.txt cannot be read, so the backup stops with \"Error: ReadLines: "
       "Access is denied.\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FakePlatform platform;
    ScriptedChecks checks;
    platform.AddFile(kMain, kGoodSettings);
    platform.AddFile(kOptional, "Database=Sales\r\n");
    platform.FailOn("ReadLines", c.file, "ReadLines: Access is denied.");
    EXPECT_EQ(RunPreflight(platform, checks, {}, "1.2.3"), kPreflightFoundProblem);
    ASSERT_GE(platform.outputLines.size(), 2u);
    EXPECT_EQ(platform.outputLines[1], c.line);
    EXPECT_EQ(checks.calls, std::vector<std::string>{"SettingsFiles"});
  }
}

// The files' check reads the same files: what it has said of a file, the
// frame does not say again, unless it has more to say.
TEST_F(PreflightTest, ReadingTheSettingsIsToldOnceWhenTheFilesCheckToldIt) {
  struct Case {
    const char* name;
    bool mainFile;
    Finding told;  // by the files' check
    bool frameLine;
  };
  const std::vector<Case> cases = {
      {"problem told", false, {Verdict::kProblem, kMain, 0, "", "not found"}, false},
      {"less than the problem told", false, {Verdict::kWarning, kMain, 0, "", "hm"}, true},
      {"another file told", false, {Verdict::kProblem, kOptional, 0, "", "x"}, true},
      {"ok told", true, {Verdict::kOk, kMain, 0, "", "fine"}, false},
      {"a warning is more than ok", true, {Verdict::kWarning, kMain, 3, "", "hm"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.printed = platform_.printed;
    ScriptedChecks checks;
    if (c.mainFile) platform.AddFile(kMain, kGoodSettings);
    checks.findings["SettingsFiles"] = {c.told};
    const int status = RunPreflight(platform, checks, {}, "1.2.3");
    const auto frameLines = std::count_if(
        platform.outputLines.begin(), platform.outputLines.end(), [](const std::string& line) {
          return line.starts_with("ok       settings.txt read") ||
                 line.starts_with("problem  settings.txt not found, so the backup stops");
        });
    EXPECT_EQ(frameLines, c.frameLine ? 1 : 0);
    // Settings that cannot be used fail the check, whoever said so.
    EXPECT_EQ(status, c.mainFile ? kPreflightPassed : kPreflightFoundProblem);
  }
}

struct ServiceCase {
  const char* name;
  std::string settings;  // lines added to the good settings
  std::vector<std::string> arguments;
  std::vector<std::string> calls;  // of Mail, Telegram and Azure
  std::string line;                // a line the output holds; empty: none asked
  int status;
};

class ServiceGateTest : public PreflightTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceGateTest, ChecksAServiceOnlyWhenASettingUsesIt) {
  platform_.AddFile(kMain, std::string(kGoodSettings) + GetParam().settings);
  platform_.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
  EXPECT_EQ(Run(GetParam().arguments), GetParam().status) << OutputText();
  std::vector<std::string> services;
  std::copy_if(checks_.calls.begin(), checks_.calls.end(), std::back_inserter(services),
               [](const std::string& call) {
                 return call.starts_with("Mail") || call.starts_with("Telegram") || call == "Azure";
               });
  EXPECT_EQ(services, GetParam().calls);
  if (!GetParam().line.empty()) {
    EXPECT_EQ(LineWith(GetParam().line.substr(0, 30)), GetParam().line);
  }
}

const std::string kMailAccount =
    "GmailUser=backup@example.com\r\nGmailAppPass=app-pass\r\nGmailTo=admin@example.com\r\n";

INSTANTIATE_TEST_SUITE_P(
    Services, ServiceGateTest,
    ::testing::Values(
        ServiceCase{"NeitherUsed", "", {}, {}, "", 0},
        ServiceCase{"MailBackup", "gmailbackup=y\r\n", {}, {"Mail"}, "", 0},
        ServiceCase{"MailAlert", "alertonfailure=Y\r\n" + kMailAccount, {}, {"Mail"}, "", 0},
        // Without the whole account no alert mail goes: nothing to check.
        ServiceCase{"AlertWithoutAWholeAccount",
                    "alertonfailure=Y\r\nGmailUser=backup@example.com\r\n",
                    {},
                    {},
                    "",
                    0},
        ServiceCase{"AlertOff", "alertonfailure=Yes\r\n" + kMailAccount, {}, {}, "", 0},
        ServiceCase{"TelegramBackup", "telegrambackup=Y\r\n", {}, {"Telegram"}, "", 0},
        ServiceCase{
            "TelegramAlert", "alertonfailure=y\r\nTgChatId=-1001\r\n", {}, {"Telegram"}, "", 0},
        ServiceCase{"AzureUpload", "azureupload=y\r\n", {}, {"Azure"}, "", 0},
        // An upload not switched on is not mentioned at all.
        ServiceCase{"AzureUploadNotOn",
                    "azureupload=Yes\r\nAzureSasUrl=https://a/c?sig=s3cr3t\r\n",
                    {},
                    {},
                    "",
                    0},
        ServiceCase{"BothWithTheirTests",
                    "gmailbackup=Y\r\ntelegrambackup=Y\r\n",
                    {"--send-test-message", "--send-test-mail"},
                    {"Mail with test", "Telegram with test"},
                    "",
                    0},
        ServiceCase{"TestMailWithoutMail",
                    "telegrambackup=Y\r\n",
                    {"--send-test-mail"},
                    {"Telegram"},
                    "problem  gmailbackup: --send-test-mail sent nothing: mail not checked: "
                    "gmailbackup is off and alertonfailure sends no mail; set the account up first",
                    1},
        ServiceCase{"TestMessageWithoutTelegram",
                    "",
                    {"--send-test-message"},
                    {},
                    "problem  telegrambackup: --send-test-message sent nothing: Telegram not "
                    "checked: telegrambackup is off and alertonfailure sends no Telegram message; "
                    "set the account up first",
                    1}),
    CaseName());

TEST_F(PreflightTest, NoLinePrintsASecretOfEitherSettingsFile) {
  // A check that echoes what it read: every secret is masked on the way out,
  // one of the optional file too, also when the main file is incomplete.
  platform_.AddFile(kMain, "Database=Sales\r\nPassword=Sql-Secret-1\r\n");
  platform_.AddFile(kOptional, "TgBotToken=123456:Bot-Secret-2\r\nHeartbeatUrl=https://hc/x\r\n");
  checks_.findings["SettingsFiles"] = {
      {Verdict::kWarning, kMain, 2, "Password", "holds Sql-Secret-1"},
      {Verdict::kWarning, kOptional, 1, "TgBotToken", "123456:Bot-Secret-2 and https://hc/x\x07"}};
  EXPECT_EQ(Run(), kPreflightFoundProblem);
  EXPECT_EQ(LineWith("Password"), "warning  settings.txt:2 Password: holds ********");
  EXPECT_EQ(LineWith("TgBotToken"),
            "warning  settingsdb.txt:1 TgBotToken: ******** and ********\\x07");
  for (const std::string secret : {"Sql-Secret-1", "Bot-Secret-2", "https://hc/x"}) {
    EXPECT_EQ(OutputText().find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace backup
