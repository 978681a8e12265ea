// Whole runs whose archive the real Compress-Archive makes (PowerShell 7 as
// "powershell"): names PowerShell reads specially reach the archive as they
// are, and a cmdlet that cannot write the archive, although PowerShell then
// ends with status 0, ends the run with "ZIP compression failed." and no
// archive. (What fails it before the archive, a missing, unreadable or
// locked source, is the stand-ins' tests' table, beside the stand-in.)
// Linux only: the Windows program under wine cannot run a Linux PowerShell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  std::string folder;  // LocalBackupDir
  std::string database;

  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class RealCompressArchiveNames : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    box.InstallOnPath("sqlcmd");
    box.InstallPowerShell();
  }

  Sandbox box;
};

// The archive tests clean in unzip and holds the dump under its own name.
TEST_P(RealCompressArchiveNames, ArchiveHoldsTheDumpUnderItsName) {
  const NameCase& c = GetParam();
  box.WriteMainSettings("LocalBackupDir=" + c.folder + "\r\nDatabase=" + c.database + "\r\n" +
                        "UseWindowsAuth=yes\r\n");
  const Sandbox::Result result = box.Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  const fs::path bak = box.Native(c.folder + "\\" + c.database + ".bak");
  const fs::path zip = box.Native(c.folder + "\\" + c.database + "_" + TodayInCLocale() + ".zip");
  // unzip takes the names it is given for wildcards: the archive under a
  // plain name, its one entry as "*".
  const fs::path plain = box.root() / "plain.zip";
  ASSERT_TRUE(fs::exists(zip));
  fs::create_hard_link(zip, plain);
  const fs::path names = box.root() / "names.txt";
  const fs::path extracted = box.root() / "extracted";
  EXPECT_EQ(Shell("unzip -tqq " + ShellQuoted(plain.string())), 0);
  EXPECT_EQ(Shell("LC_ALL=C.UTF-8 unzip -Z1 " + ShellQuoted(plain.string()) + " > " +
                  ShellQuoted(names.string())),
            0);
  EXPECT_EQ(ReadFile(names), c.database + ".bak\n");
  EXPECT_EQ(Shell("unzip -p " + ShellQuoted(plain.string()) + " '*' > " +
                  ShellQuoted(extracted.string())),
            0);
  EXPECT_TRUE(ReadFile(extracted) == ReadFile(bak));
}

INSTANTIATE_TEST_SUITE_P(
    Names, RealCompressArchiveNames,
    ::testing::Values(NameCase{"QuotesOfEveryKind", "D:\\it's \xE2\x80\x98q\xE2\x80\x99",
                               "O'Brien \xE2\x80\x9Aq\xE2\x80\x9B"},
                      // Brackets are wildcards to PowerShell wherever a path is not literal.
                      NameCase{"WildcardBracketsAndBackticks", "D:\\[a] `b", "[Sales]1] `$x"},
                      NameCase{"VariablesAndSpaces", "D:\\$env:TEMP  $(x)", "$Sales  ${y}"},
                      NameCase{"NonAscii",
                               "D:\\Sicherung \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC",
                               "B\xC3\xBC"
                               "cher \xD0\x91\xD0\xB0\xD0\xB7\xD0\xB0"}),
    CaseName());

// The dump is made, then the archive cannot be.
struct FailureCase {
  const char* name;
  std::function<void(Sandbox& box, const fs::path& folder, const fs::path& zip)> prepare;

  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// Root writes past any permission; without its capabilities the program
// and its children meet them as anyone does.
void WithoutRootsCapabilities(Sandbox& box) {
  if (::geteuid() == 0) box.SetLauncher("/usr/bin/setpriv --inh-caps=-all --bounding-set=-all");
}

class RealCompressArchiveFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RealCompressArchiveFailure, EndsTheRunWithTheZipMessage) {
  Sandbox box;
  box.InstallOnPath("sqlcmd");
  box.InstallPowerShell();
  box.WriteMainSettings(kBackupLines + "UseWindowsAuth=yes\r\n");
  const fs::path folder = box.Native("D:\\Backup");
  const std::string zipName = ZipOfDay(TodayInCLocale());
  const fs::path zip = box.Native(zipName);
  fs::create_directories(folder);
  GetParam().prepare(box, folder, zip);
  const Sandbox::Result result = box.Run();
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(result.exitStatus, 1);
  // PowerShell's own words follow.
  EXPECT_TRUE(result.standardError.starts_with(MessageLine(kZipFailed) +
                                               "  powershell ended with exit status 0, but "
                                               "there is no " +
                                               zipName + "\n  "))
      << result.standardError;
  EXPECT_FALSE(fs::is_regular_file(zip));
}

INSTANTIATE_TEST_SUITE_P(Failures, RealCompressArchiveFailure,
                         ::testing::Values(
                             // The dump is last night's: sqlcmd could not write there either.
                             FailureCase{"ReadOnlyFolder",
                                         [](Sandbox& box, const fs::path& folder, const fs::path&) {
                                           box.WriteFile(folder / "Sales.bak", "the dump");
                                           box.SetEnvironment("STANDIN_SQLCMD_OUTPUT", "none");
                                           fs::permissions(folder, fs::perms::owner_read |
                                                                       fs::perms::owner_exec);
                                           WithoutRootsCapabilities(box);
                                         }},
                             FailureCase{"FolderInPlaceOfTheArchive",
                                         [](Sandbox&, const fs::path&, const fs::path& zip) {
                                           fs::create_directory(zip);
                                         }}),
                         CaseName());

}  // namespace
}  // namespace backup::testing
