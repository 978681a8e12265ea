#include "app/check/tool_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::CaseName;
using testing::FakePlatform;

// What each program prints when asked who it is, as these machines' real
// ones begin.
const std::string kOdbcUsage =
    "Microsoft (R) SQL Server Command Line Tool\r\n"
    "Version 15.0.2000.5 NT\r\n"
    "Copyright (C) 2019 Microsoft Corporation. All rights reserved.\r\n"
    "\r\n"
    "usage: Sqlcmd            [-U login id]          [-P password]\r\n";
const std::string kGoUsage =
    "sqlcmd: Install/Create/Query SQL Server, Azure SQL, and Tools\n"
    "\n"
    "Version: 1.8.0\n"
    "\n"
    "Flags:\n"
    "-?,--help\n";
const std::string kCompressArchive =
    "\r\nCommandType     Name                 Version    Source\r\n"
    "-----------     ----                 -------    ------\r\n"
    "Function        Compress-Archive     1.0.1.0    Microsoft.PowerShell.Archive\r\n";
const std::string kCurl788 =
    "curl 7.88.1 (x86_64-pc-linux-gnu) libcurl/7.88.1 OpenSSL/3.0.11\n"
    "Release-Date: 2023-02-20\n";

// --- Telling the programs by what they print -----------------------------------

struct SqlcmdUsageCase {
  const char* name;
  std::string usage;
  SqlcmdIdentity expected;
};

class SqlcmdUsageTest : public ::testing::TestWithParam<SqlcmdUsageCase> {};

TEST_P(SqlcmdUsageTest, NamesTheKindAndVersion) {
  EXPECT_EQ(IdentifySqlcmd(GetParam().usage), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Usage, SqlcmdUsageTest,
    ::testing::Values(
        SqlcmdUsageCase{"OdbcWithCrLf", kOdbcUsage, {SqlcmdKind::kOdbc, "15.0.2000.5"}},
        SqlcmdUsageCase{"OdbcOnLinux",
                        "Microsoft (R) SQL Server Command Line Tool\nVersion 17.10.0001.1 Linux\n",
                        {SqlcmdKind::kOdbc, "17.10.0001.1"}},
        SqlcmdUsageCase{"OdbcWithoutVersionLine",
                        "Microsoft (R) SQL Server Command Line Tool\n",
                        {SqlcmdKind::kOdbc, ""}},
        SqlcmdUsageCase{"Go", kGoUsage, {SqlcmdKind::kGo, "1.8.0"}},
        SqlcmdUsageCase{"GoBannerWithoutVersion",
                        "sqlcmd: Install/Create/Query SQL Server, Azure SQL, and Tools\n",
                        {SqlcmdKind::kGo, ""}},
        SqlcmdUsageCase{
            "GoVersionLineAlone", "Version: v1.2.0\nFlags:\n", {SqlcmdKind::kGo, "v1.2.0"}},
        SqlcmdUsageCase{"SomethingElse", "Usage: sqlcmd [options]\n", {SqlcmdKind::kUnknown, ""}},
        SqlcmdUsageCase{"Nothing", "", {SqlcmdKind::kUnknown, ""}}),
    CaseName());

struct CurlVersionCase {
  const char* name;
  std::string text;
  std::optional<ToolVersion> expected;
};

class CurlVersionTest : public ::testing::TestWithParam<CurlVersionCase> {};

TEST_P(CurlVersionTest, ReadsTheFirstLine) {
  EXPECT_EQ(CurlVersion(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    FirstLine, CurlVersionTest,
    ::testing::Values(
        CurlVersionCase{"Debian", kCurl788, ToolVersion{7, 88, 1}},
        CurlVersionCase{"Windows",
                        "curl 8.4.0 (Windows) libcurl/8.4.0 Schannel WinIDN\r\nRelease-Date: ...",
                        ToolVersion{8, 4, 0}},
        CurlVersionCase{"DevelopmentBuild", "curl 8.5.0-DEV (x86_64) libcurl/8.5.0-DEV",
                        ToolVersion{8, 5, 0}},
        CurlVersionCase{"WithoutPatch", "curl 7.84 (x)", ToolVersion{7, 84, 0}},
        CurlVersionCase{"VersionAlone", "curl 7.83.1", ToolVersion{7, 83, 1}},
        CurlVersionCase{"MajorAlone", "curl 8 (x)", std::nullopt},
        CurlVersionCase{"NoNumber", "curl: (2) option --version: is unknown", std::nullopt},
        CurlVersionCase{"AnotherProgram", "Wget 1.21.3 built on linux-gnu.", std::nullopt},
        CurlVersionCase{"Nothing", "", std::nullopt}),
    CaseName());

TEST(CurlVersion, ComparesNumberByNumber) {
  EXPECT_LT((ToolVersion{7, 83, 1}), kCurlWithRate);
  EXPECT_LT((ToolVersion{7, 9, 99}), kCurlWithRate);
  EXPECT_GE((ToolVersion{7, 84, 0}), kCurlWithRate);
  EXPECT_GE((ToolVersion{8, 0, 0}), kCurlWithRate);
}

// --- The programs' findings ----------------------------------------------------------

// A machine where each program prints what the case gives, or is missing.
struct ProgramsSetUp {
  std::optional<std::string> sqlcmd = kOdbcUsage;
  std::optional<std::string> powershell = kCompressArchive;
  int powershellStatus = 0;
  std::optional<std::string> curl = kCurl788;
  std::vector<std::string> winRars = {};  // where WinRAR.exe is
  std::optional<std::uint64_t> lastBackupBytes = {};
};

void SetUpMachine(FakePlatform& platform, const ProgramsSetUp& setUp) {
  platform.installedPrograms.clear();
  if (setUp.sqlcmd) platform.installedPrograms.push_back("sqlcmd");
  if (setUp.powershell) platform.installedPrograms.push_back("powershell");
  if (setUp.curl) platform.installedPrograms.push_back("curl");
  for (const std::string& path : setUp.winRars) platform.AddFile(path);
  if (setUp.lastBackupBytes)
    platform.AddFileOfLength("D:\\Backup\\Sales.bak", *setUp.lastBackupBytes);
  platform.printed = [setUp](const Command& command) {
    if (command.program == "sqlcmd") return setUp.sqlcmd.value_or("");
    if (command.program == "powershell") return setUp.powershell.value_or("");
    return setUp.curl.value_or("");
  };
  platform.onRun = [setUp](FakePlatform&, const Command& command) {
    return command.program == "powershell" ? setUp.powershellStatus : 0;
  };
}

SettingsStore SettingsOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  SettingsStore settings;
  settings.Store("LocalBackupDir", "D:\\Backup");
  settings.Store("Database", "Sales");
  for (const auto& [key, value] : entries) settings.Store(key, value);
  return settings;
}

struct ProgramCase {
  const char* name;
  ProgramsSetUp setUp;
  std::vector<std::pair<std::string, std::string>> settings;
  Verdict verdict;
  std::string key;
  std::vector<std::string> saying;  // parts of the finding's text
};

std::string Describe(const Findings& findings) {
  std::string text;
  for (const Finding& finding : findings) text += finding.key + ": " + finding.text + "\n";
  return text;
}

void ExpectOneFinding(const Findings& findings, const ProgramCase& c) {
  ASSERT_EQ(findings.size(), 1u) << Describe(findings);
  EXPECT_EQ(findings[0].verdict, c.verdict) << findings[0].text;
  EXPECT_EQ(findings[0].key, c.key);
  EXPECT_EQ(findings[0].file, "");
  for (const std::string& part : c.saying) {
    EXPECT_NE(findings[0].text.find(part), std::string::npos) << findings[0].text;
  }
}

class SqlcmdCheckTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(SqlcmdCheckTest, AsksSqlcmdWhoItIs) {
  FakePlatform platform;
  SetUpMachine(platform, GetParam().setUp);
  ExpectOneFinding(CheckSqlcmd(platform).findings, GetParam());
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_EQ(platform.runs[0].command.program, "sqlcmd");
  EXPECT_EQ(platform.runs[0].command.arguments, std::vector<std::string>{"-?"});
  EXPECT_TRUE(platform.runs[0].wait);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SqlcmdCheckTest,
    ::testing::Values(
        ProgramCase{"Odbc", {}, {}, Verdict::kOk, "", {"the ODBC sqlcmd, version 15.0.2000.5"}},
        ProgramCase{"Go",
                    {.sqlcmd = kGoUsage},
                    {},
                    Verdict::kWarning,
                    "",
                    {"the Go sqlcmd (go-mssqldb), version 1.8.0", "put the ODBC sqlcmd first"}},
        ProgramCase{"Unknown",
                    {.sqlcmd = "Sqlcmd: Unknown command\n"},
                    {},
                    Verdict::kWarning,
                    "",
                    {"neither the ODBC nor the Go", "\"Sqlcmd: Unknown command\""}},
        ProgramCase{"Missing",
                    {.sqlcmd = std::nullopt},
                    {},
                    Verdict::kProblem,
                    "",
                    {"sqlcmd cannot be started (RunCommand: The system cannot find the file",
                     "system PATH"}}),
    CaseName());

class PowerShellCheckTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(PowerShellCheckTest, AsksForCompressArchiveAsTheArchiveStageStartsPowerShell) {
  FakePlatform platform;
  SetUpMachine(platform, GetParam().setUp);
  ExpectOneFinding(CheckPowerShell(platform, SettingsOf(GetParam().settings)), GetParam());
  if (GetParam().key == "password" || GetParam().key == "builtinzip") {
    EXPECT_TRUE(platform.runs.empty());
    return;
  }
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_EQ(platform.runs[0].command.program, "powershell");
  EXPECT_EQ(platform.runs[0].command.arguments,
            (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                      "Get-Command Compress-Archive"}));
  EXPECT_TRUE(platform.runs[0].wait);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, PowerShellCheckTest,
    ::testing::Values(
        ProgramCase{"WithCompressArchive", {}, {}, Verdict::kOk, "", {"with Compress-Archive"}},
        ProgramCase{"WithoutCompressArchive",
                    {.powershell = "\r\nGet-Command : The term 'Compress-Archive' is not "
                                   "recognized as the name of a cmdlet\r\n",
                     .powershellStatus = 1},
                    {},
                    Verdict::kProblem,
                    "",
                    {"no Compress-Archive: \"Get-Command Compress-Archive\" ended with status 1 "
                     "and printed \"Get-Command : The term",
                     "5.0 or later"}},
        // Status 0 alone is not enough: something else answered.
        ProgramCase{"StatusZeroWithoutTheCommand",
                    {.powershell = ""},
                    {},
                    Verdict::kProblem,
                    "",
                    {"no Compress-Archive: \"Get-Command Compress-Archive\" ended with status 0 "
                     "and printed nothing"}},
        ProgramCase{"Missing",
                    {.powershell = std::nullopt},
                    {},
                    Verdict::kProblem,
                    "",
                    {"PowerShell cannot be started"}},
        ProgramCase{"MissingButWinRarMakesEveryArchive",
                    {.powershell = std::nullopt},
                    {{"password", "y"}, {"zippassword", "secret"}},
                    Verdict::kOk,
                    "password",
                    {"not needed"}},
        ProgramCase{"MissingButTheBackupWritesEveryArchive",
                    {.powershell = std::nullopt},
                    {{"builtinzip", "Y"}},
                    Verdict::kOk,
                    "builtinzip",
                    {"PowerShell not needed", "writes every archive itself"}},
        ProgramCase{"MissingWithBuiltinZipAndPassword",
                    {.powershell = std::nullopt},
                    {{"builtinzip", "Y"}, {"password", "Y"}, {"zippassword", "secret"}},
                    Verdict::kOk,
                    "builtinzip",
                    {"PowerShell not needed"}}),
    CaseName());

constexpr const char* kProgramFolderWinRar = "C:\\Tools\\Backup\\WinRAR.exe";
constexpr const char* kInstalledWinRar = "C:\\Program Files\\WinRAR\\WinRAR.exe";
constexpr const char* kX86WinRar = "C:\\Program Files (x86)\\WinRAR\\WinRAR.exe";
constexpr std::uint64_t kOneVolume = 40ull * 1024 * 1024;

class WinRarCheckTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(WinRarCheckTest, LooksWhereTheArchiveStageLooksAndStartsNothing) {
  FakePlatform platform;
  SetUpMachine(platform, GetParam().setUp);
  ExpectOneFinding(CheckWinRar(platform, SettingsOf(GetParam().settings)), GetParam());
  EXPECT_TRUE(platform.runs.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WinRarCheckTest,
    ::testing::Values(ProgramCase{"PasswordAndInstalled",
                                  {.winRars = {kInstalledWinRar}},
                                  {{"password", "Y"}},
                                  Verdict::kOk,
                                  "password",
                                  {kInstalledWinRar, "password-protected"}},
                      ProgramCase{"ProgramFolderWinsAsInTheArchiveStage",
                                  {.winRars = {kX86WinRar, kProgramFolderWinRar}},
                                  {{"password", "Y"}},
                                  Verdict::kOk,
                                  "password",
                                  {kProgramFolderWinRar}},
                      ProgramCase{"PasswordAndMissing",
                                  {},
                                  {{"password", "y"}},
                                  Verdict::kProblem,
                                  "password",
                                  {"WinRAR is not next to the backup program", "install WinRAR"}},
                      // "Yes" is not on: the archive stage uses PowerShell then.
                      ProgramCase{"PasswordYesIsOffAndTheLastBackupSmall",
                                  {.lastBackupBytes = 1024 * 1024},
                                  {{"password", "Yes"}},
                                  Verdict::kOk,
                                  "",
                                  {"WinRAR not needed yet", "D:\\Backup\\Sales.bak, is 1.0 MiB"}},
                      ProgramCase{"LastBackupExactlyOneVolume",
                                  {.lastBackupBytes = kOneVolume},
                                  {},
                                  Verdict::kOk,
                                  "",
                                  {"WinRAR not needed yet", "is 40.0 MiB"}},
                      ProgramCase{"LastBackupOneByteOverAVolumeAndMissing",
                                  {.lastBackupBytes = kOneVolume + 1},
                                  {},
                                  Verdict::kProblem,
                                  "",
                                  {"is 40.1 MiB, over 40 MiB", "install WinRAR"}},
                      ProgramCase{"LastBackupLargeAndInstalled",
                                  {.winRars = {kX86WinRar}, .lastBackupBytes = 5 * kOneVolume},
                                  {},
                                  Verdict::kOk,
                                  "",
                                  {kX86WinRar, "200.0 MiB", "volumes"}},
                      ProgramCase{"NoLastBackupAndMissing",
                                  {},
                                  {},
                                  Verdict::kWarning,
                                  "",
                                  {"not known yet (no D:\\Backup\\Sales.bak)"}},
                      ProgramCase{"NoLastBackupAndInstalled",
                                  {.winRars = {kInstalledWinRar}},
                                  {},
                                  Verdict::kOk,
                                  "",
                                  {kInstalledWinRar}},
                      ProgramCase{"BuiltinZipNeedsNoneForALargeBackup",
                                  {.lastBackupBytes = 5 * kOneVolume},
                                  {{"builtinzip", "y"}},
                                  Verdict::kOk,
                                  "builtinzip",
                                  {"WinRAR not needed", "writes every archive itself", "volumes"}},
                      ProgramCase{"BuiltinZipWithPasswordNeedsNone",
                                  {},
                                  {{"builtinzip", "Y"}, {"password", "Y"}},
                                  Verdict::kOk,
                                  "builtinzip",
                                  {"WinRAR not needed", "encrypted with AES-256"}}),
    CaseName());

class CurlCheckTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(CurlCheckTest, AsksCurlItsVersionWithoutReadingACurlrc) {
  FakePlatform platform;
  SetUpMachine(platform, GetParam().setUp);
  ExpectOneFinding(CheckCurl(platform, SettingsOf(GetParam().settings)), GetParam());
  if (GetParam().saying[0] == "curl not needed") {
    EXPECT_TRUE(platform.runs.empty());
    return;
  }
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_EQ(platform.runs[0].command.program, "curl");
  EXPECT_EQ(platform.runs[0].command.arguments, (std::vector<std::string>{"-q", "--version"}));
}

const std::vector<std::pair<std::string, std::string>> kTelegramOn = {{"telegrambackup", "y"}};

INSTANTIATE_TEST_SUITE_P(
    Programs, CurlCheckTest,
    ::testing::Values(
        ProgramCase{
            "Found", {}, kTelegramOn, Verdict::kOk, "telegrambackup", {"curl 7.88.1 found"}},
        ProgramCase{"ExactlyTheFirstWithRate",
                    {.curl = "curl 7.84.0 (x86_64-pc-linux-gnu)\n"},
                    kTelegramOn,
                    Verdict::kOk,
                    "telegrambackup",
                    {"curl 7.84.0 found"}},
        ProgramCase{"TooOld",
                    {.curl = "curl 7.83.1 (Windows) libcurl/7.83.1 Schannel\r\n"},
                    kTelegramOn,
                    Verdict::kWarning,
                    "telegrambackup",
                    {"curl 7.83.1 is older than 7.84", "--rate", "install a newer curl"}},
        ProgramCase{"NoVersion",
                    {.curl = "something else\n"},
                    kTelegramOn,
                    Verdict::kWarning,
                    "telegrambackup",
                    {"names no version (\"something else\")"}},
        ProgramCase{"Missing",
                    {.curl = std::nullopt},
                    kTelegramOn,
                    Verdict::kProblem,
                    "telegrambackup",
                    {"curl cannot be started", "System32\\curl.exe"}},
        ProgramCase{"TelegramOffMissingIsFine",
                    {.curl = std::nullopt},
                    {{"telegrambackup", "Yes"}},
                    Verdict::kOk,
                    "telegrambackup",
                    {"curl not needed"}}),
    CaseName());

}  // namespace
}  // namespace backup
