// Whole runs of the built program: settings on the sandbox's D: drive, the
// stand-ins for sqlcmd, powershell and WinRAR, and the files a run leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

class LocalBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    day = TodayInCLocale();
    box.InstallOnPath("sqlcmd");
    box.InstallOnPath("powershell");
  }

  fs::path Bak() const { return box.Native(kBak); }
  fs::path Zip() const { return box.Native(ZipName()); }
  std::string ZipName() const { return ZipOfDay(day); }
  // The paths as the stand-ins receive them.
  std::string BakArgument() const { return box.ToolPath(kBak); }
  std::string ZipArgument() const { return box.ToolPath(ZipName()); }
  fs::path Volume(int number) const {
    return box.Native("D:\\Backup\\Sales_" + day + ".z0" + std::to_string(number));
  }

  static std::string Settings(const std::string& extra = "") {
    return kBackupLines + SqlLoginLines(kSqlPassword.value) + extra;
  }

  // The ZIP (or split set) at `zip` tests clean and holds exactly `expected`.
  static void ExpectArchiveHolds(const fs::path& zip, const fs::path& expected,
                                 const std::string& password = "") {
    const std::string pass = password.empty() ? "" : " -P " + ShellQuoted(password);
    const fs::path extracted = zip.parent_path() / "extracted";
    fs::remove_all(extracted);
    ASSERT_EQ(Shell("unzip -t" + pass + " " + ShellQuoted(zip.string())), 0);
    ASSERT_EQ(Shell("unzip -q" + pass + " " + ShellQuoted(zip.string()) + " -d " +
                    ShellQuoted(extracted.string())),
              0);
    EXPECT_TRUE(ReadFile(extracted / expected.filename()) == ReadFile(expected));
    fs::remove_all(extracted);
  }

  Sandbox box;
  std::string day;
};

TEST_F(LocalBackupTest, SmallBackupIsDumpedAndCompressedByPowerShell) {
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");

  EXPECT_EQ(box.RecordedArguments("sqlcmd"),
            (std::vector<std::string>{
                "-S", "db1", "-U", "backup", "-b", "-x", "-Q",
                "BACKUP DATABASE [Sales] TO DISK='" + BakArgument() + "' WITH INIT"}));
  EXPECT_TRUE(box.RecordedEnvironment("sqlcmd")["SQLCMDPASSWORD"] == kSqlPassword.value);
  EXPECT_EQ(box.RecordedArguments("powershell"),
            (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                      "Compress-Archive -LiteralPath '" + BakArgument() +
                                          "' -DestinationPath '" + ZipArgument() + "' -Force"}));
  ASSERT_TRUE(fs::exists(Bak()));
  ExpectArchiveHolds(Zip(), Bak());
}

TEST_F(LocalBackupTest, WindowsAuthenticationPassesNoPassword) {
  box.WriteMainSettings(Settings("UseWindowsAuth=TRUE\r\n"));
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_EQ(box.RecordedArguments("sqlcmd").at(2), "-E");
  EXPECT_EQ(box.RecordedEnvironment("sqlcmd").count("SQLCMDPASSWORD"), 0u);
}

TEST_F(LocalBackupTest, OptionalSettingsFileIsMerged) {
  box.WriteMainSettings(Settings());
  box.WriteOptionalSettings("Database=Hr\r\n");
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_TRUE(fs::exists(box.Native("D:\\Backup\\Hr.bak")));
  EXPECT_TRUE(fs::exists(box.Native("D:\\Backup\\Hr_" + day + ".zip")));
}

TEST_F(LocalBackupTest, PasswordProtectedArchiveIsMadeByWinRar) {
  box.InstallWinRar("C:\\Program Files\\WinRAR\\WinRAR.exe");
  box.WriteMainSettings(Settings("password=y\r\nzippassword=Zip Pa55\r\n"));
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_EQ(box.CallCount("powershell"), 0);
  EXPECT_EQ(
      box.RecordedArguments("WinRAR"),
      (std::vector<std::string>{"a", "-afzip", "-pZip Pa55", "-y", ZipArgument(), BakArgument()}));
  ExpectArchiveHolds(Zip(), Bak(), "Zip Pa55");
  EXPECT_NE(Shell("unzip -t -P wrong " + ShellQuoted(Zip().string())), 0);
}

TEST_F(LocalBackupTest, LargeBackupIsSplitIntoVolumes) {
  box.InstallWinRar("C:\\Program Files (x86)\\WinRAR\\WinRAR.exe");
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(kVolumeBytes + 1));
  box.WriteMainSettings(Settings());
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_EQ(box.RecordedArguments("WinRAR"),
            (std::vector<std::string>{"a", "-afzip", "-v40m", "-y", ZipArgument(), BakArgument()}));
  ASSERT_TRUE(fs::exists(Volume(1)));
  EXPECT_EQ(fs::file_size(Volume(1)), kVolumeBytes);
  const fs::path joined = box.root() / "joined.zip";
  ASSERT_EQ(Shell("zip -q -s 0 " + ShellQuoted(Zip().string()) + " --out " +
                  ShellQuoted(joined.string())),
            0);
  ExpectArchiveHolds(joined, Bak());
}

TEST_F(LocalBackupTest, BackupOfExactlyFortyMebibytesStaysWithPowerShell) {
  box.InstallWinRar("C:\\Program Files\\WinRAR\\WinRAR.exe");
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(kVolumeBytes));
  box.WriteMainSettings(Settings());
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_EQ(box.CallCount("WinRAR"), 0);
  ExpectArchiveHolds(Zip(), Bak());
}

TEST_F(LocalBackupTest, WinRarInTheProgramFolderWins) {
  box.InstallWinRarInProgramFolder();
  // A WinRAR there that would fail shows which copy ran.
  box.WriteFile(box.Native("C:\\Program Files\\WinRAR\\WinRAR.exe"), "#!/bin/sh\nexit 9\n");
  fs::permissions(box.Native("C:\\Program Files\\WinRAR\\WinRAR.exe"), fs::perms::owner_all);
  box.WriteMainSettings(Settings("password=Y\r\nzippassword=pw\r\n"));
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_EQ(box.CallCount("WinRAR"), 1);
}

TEST_F(LocalBackupTest, NamesAndPathsReachTheServerExactly) {
  box.WriteMainSettings(
      "LocalBackupDir=D:\\it's $(x) 100%; a,b\r\nDatabase=Sa]les $(db)\r\nServer=db1\r\n");
  const fs::path folder = box.Native("D:\\it's $(x) 100%; a,b");
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_TRUE(fs::exists(folder / "Sa]les $(db).bak"));
  EXPECT_TRUE(fs::exists(folder / ("Sa]les $(db)_" + day + ".zip")));
  ASSERT_EQ(box.CallCount("sqlcmd"), 1);
  EXPECT_EQ(box.RecordedArguments("sqlcmd").back(),
            "BACKUP DATABASE [Sa]]les $(db)] TO DISK='" +
                box.ToolPath("D:\\it''s $(x) 100%; a,b\\Sa]les $(db).bak") + "' WITH INIT");
}

// Settings files are in the system's encoding: the ANSI code page on Windows
// (1252 under wine's default English locale), UTF-8 elsewhere. Whatever the
// file's encoding, folders and files get the right names and the tools get
// the text itself.
TEST_F(LocalBackupTest, NonAsciiNamesInTheSystemsEncodingArriveIntact) {
  const std::string folder =
      "D:\\Sauvegard\xc3\xa9"
      "es";                                    // "Sauvegardées"
  const std::string database = "Caf\xc3\xa9";  // "Café"
  const std::string settings = "LocalBackupDir=" + folder + "\r\nDatabase=" + database + "\r\n";
  const std::optional<std::string> file = InSettingsEncoding(settings);
  ASSERT_TRUE(file.has_value());
  box.WriteMainSettings(*file);
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.standardError, "");
  const std::string bak = folder + "\\" + database + ".bak";
  const std::string zip = folder + "\\" + database + "_" + day + ".zip";
  EXPECT_TRUE(fs::exists(box.Native(bak)));
  EXPECT_TRUE(fs::exists(box.Native(zip)));
  EXPECT_EQ(box.RecordedArguments("sqlcmd").back(),
            "BACKUP DATABASE [" + database + "] TO DISK='" + box.ToolPath(bak) + "' WITH INIT");
  EXPECT_EQ(box.RecordedArguments("powershell").back(),
            "Compress-Archive -LiteralPath '" + box.ToolPath(bak) + "' -DestinationPath '" +
                box.ToolPath(zip) + "' -Force");
}

TEST_F(LocalBackupTest, StaleVolumesOfTheWeekdayAreRemoved) {
  box.WriteFile(Volume(1), "old volume 1");
  box.WriteFile(Volume(2), "old volume 2");
  box.WriteFile(Zip(), "old archive");
  box.WriteMainSettings(Settings());
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_FALSE(fs::exists(Volume(1)));
  EXPECT_FALSE(fs::exists(Volume(2)));
  ExpectArchiveHolds(Zip(), Bak());
}

TEST_F(LocalBackupTest, ReadOnlyBakOfTheLastRunIsReplaced) {
  box.WriteFile(Bak(), "last run");
  fs::permissions(Bak(), fs::perms::owner_read);
  box.WriteMainSettings(Settings());
  EXPECT_EQ(box.Run().exitStatus, 0);
  EXPECT_NE(ReadFile(Bak()), "last run");
}

struct FailureCase {
  const char* name;
  std::string settings;  // empty: no main settings file at all
  std::vector<std::pair<std::string, std::string>> environment;
  bool sqlcmdInstalled;
  const char* expectedMessage;
  bool bakRemains;
  // The lines after the message, "{zip}" standing for today's archive;
  // only their start when not `wholeDetails` (the system words the rest).
  std::string details = "";
  bool wholeDetails = true;

  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class RunFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Each failure ends the run with its message on the first line of standard
// error, then what is known of its cause, and exit status 1; the .bak made
// before a failed compression stays in place.
TEST_P(RunFailureTest, EndsWithItsMessage) {
  const FailureCase& c = GetParam();
  Sandbox box;
  if (c.sqlcmdInstalled) box.InstallOnPath("sqlcmd");
  box.InstallOnPath("powershell");
  if (!c.settings.empty()) box.WriteMainSettings(c.settings);
  for (const auto& [name, value] : c.environment) box.SetEnvironment(name, value);
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 1);
  std::string details = c.details;
  if (const std::size_t at = details.find("{zip}"); at != std::string::npos) {
    details.replace(at, 5, ZipOfDay(TodayInCLocale()));
  }
  if (c.wholeDetails) {
    EXPECT_EQ(result.standardError, MessageLine(c.expectedMessage) + details);
  } else {
    EXPECT_TRUE(result.standardError.starts_with(MessageLine(c.expectedMessage) + details))
        << result.standardError;
  }
  EXPECT_EQ(fs::exists(box.Native("D:\\Backup\\Sales.bak")), c.bakRemains);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureTest,
    ::testing::Values(
        FailureCase{"NoSettingsFile",
                    "",
                    {},
                    true,
                    kSettingsIncomplete,
                    false,
                    "  " + std::string(kSettingsNotFound) + "\n"},
        FailureCase{"SettingsWithoutLocalBackupDir",
                    "Database=Sales\r\n",
                    {},
                    true,
                    kSettingsIncomplete,
                    false,
                    "  " + std::string(kSettingsWithoutFolder) + "\n"},
        FailureCase{"SqlcmdMissing",
                    kBackupLines,
                    {},
                    false,
                    kDumpFailed,
                    false,
                    "  RunCommand sqlcmd: searched PATH (",
                    false},
        FailureCase{"SqlcmdFails",
                    kBackupLines,
                    {{"STANDIN_SQLCMD_EXIT", "1"}},
                    true,
                    kDumpFailed,
                    true,
                    "  sqlcmd ended with exit status 1\n"},
        FailureCase{"SqlcmdSucceedsWithoutFile",
                    kBackupLines,
                    {{"STANDIN_SQLCMD_OUTPUT", "none"}},
                    true,
                    kDumpFailed,
                    false,
                    "  sqlcmd ended with exit status 0, but there is no D:\\Backup\\Sales.bak\n"},
        FailureCase{"PowerShellFails",
                    kBackupLines,
                    {{"STANDIN_POWERSHELL_EXIT", "1"}},
                    true,
                    kZipFailed,
                    true,
                    "  powershell ended with exit status 1\n"},
        FailureCase{"PowerShellLeavesEmptyArchive",
                    kBackupLines,
                    {{"STANDIN_POWERSHELL_OUTPUT", "empty"}},
                    true,
                    kZipFailed,
                    true,
                    "  {zip} is empty after powershell ended\n"},
        FailureCase{"PasswordWantedButWinRarMissing",
                    kBackupLines + "password=Y\r\nzippassword=pw\r\n",
                    {},
                    true,
                    kZipFailed,
                    true,
                    "  WinRAR was not found: looked for ",
                    false}),
    CaseName());

TEST_F(LocalBackupTest, MissingParentOfTheLocalFolderEndsWithTheDescription) {
  box.WriteMainSettings("LocalBackupDir=D:\\No\\Backup\r\nDatabase=Sales\r\n");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError.rfind("Backup: Error: CreateDirectory ", 0), 0u)
      << result.standardError;
  EXPECT_EQ(box.CallCount("sqlcmd"), 0);
}

TEST_F(LocalBackupTest, ReadOnlyArchiveOfTheWeekdayIsKeptAndReported) {
  box.WriteFile(Zip(), "last week");
  fs::permissions(Zip(), fs::perms::owner_read);
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  // Why: the old archive could not be deleted, in the system's words.
  EXPECT_TRUE(result.standardError.starts_with(MessageLine(kZipFailed) + "  DeleteFile "))
      << result.standardError;
  EXPECT_EQ(box.CallCount("powershell"), 0);
  EXPECT_EQ(ReadFile(Zip()), "last week");
}

}  // namespace
}  // namespace backup::testing
