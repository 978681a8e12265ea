// Whole runs with builtinzip=Y: the program writes the archive itself, with
// no archiver installed, and every real reader at hand opens what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/sandbox.h"
#include "tests/e2e/scenario.h"
#include "tests/support/case_name.h"
#include "tests/support/test_servers.h"

namespace backup::testing {
namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t kVolume = kVolumeBytes;

class BuiltinZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    day = TodayInCLocale();
    // Only sqlcmd: a run that started PowerShell or WinRAR would fail.
    box.InstallOnPath("sqlcmd");
  }

  fs::path Bak() const { return box.Native(kBak); }
  fs::path Zip() const { return box.Native(ZipOfDay(day)); }
  fs::path Volume(int number) const {
    return box.Native("D:\\Backup\\Sales_" + day + ".z0" + std::to_string(number));
  }
  fs::path Folder() const { return Zip().parent_path(); }

  static std::string Settings(const std::string& extra = "") {
    return kBackupLines + SqlLoginLines(kSqlPassword.value) + "builtinzip=Y\r\n" + extra;
  }

  // The files of the backup folder that are not the backup itself.
  std::vector<std::string> ArchiveFolderFiles() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder())) {
      if (entry.path() != Bak()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // 7-Zip tests the archive (or the split set from its last volume) and
  // what it extracts is the backup.
  void ExpectSevenZipReads(const fs::path& zip) const {
    EXPECT_EQ(Shell("7zz t -bso0 -bsp0 " + ShellQuoted(zip.string())), 0);
    EXPECT_EQ(Shell("7zz e -so -bsp0 " + ShellQuoted(zip.string()) + " | cmp -s - " +
                    ShellQuoted(Bak().string())),
              0);
  }

  // Info-ZIP, libarchive and Python read a single archive: Python also
  // checks the one entry's name and that its time is the backup's last
  // write (to the two seconds ZIP keeps).
  void ExpectSingleArchiveReaders(const fs::path& zip) const {
    EXPECT_EQ(Shell("unzip -tqq " + ShellQuoted(zip.string())), 0);
    EXPECT_EQ(Shell("bsdtar -xOf " + ShellQuoted(zip.string()) + " | cmp -s - " +
                    ShellQuoted(Bak().string())),
              0);
    const std::string script =
        "import os, sys, time, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "assert z.namelist() == ['Sales.bak'], z.namelist()\n"
        "t = time.localtime(os.path.getmtime(sys.argv[2]))\n"
        "want = (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec // 2 * 2)\n"
        "assert z.infolist()[0].date_time == want, (z.infolist()[0].date_time, want)\n";
    EXPECT_EQ(Shell("/usr/bin/python3 -c " + ShellQuoted(script) + " " + ShellQuoted(zip.string()) +
                    " " + ShellQuoted(Bak().string())),
              0);
  }

  Sandbox box;
  std::string day;
};

struct SizeCase {
  std::string name;
  std::uint64_t bytes;
  bool noise;
  int files;  // of the set: its volumes and the .zip

  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class BuiltinZipSizeTest : public BuiltinZipTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BuiltinZipSizeTest, ArchiveOpensInEveryReader) {
  const SizeCase& c = GetParam();
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(c.bytes));
  if (c.noise) box.SetEnvironment("STANDIN_SQLCMD_BAK_NOISE", "1");
  box.WriteMainSettings(Settings());
  const Sandbox::Result result = box.Run();
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;

  std::vector<std::string> expected;
  for (int i = 1; i < c.files; ++i) expected.push_back(Volume(i).filename().string());
  expected.push_back(Zip().filename().string());
  std::sort(expected.begin(), expected.end());
  // No temporary left, no other file.
  EXPECT_EQ(ArchiveFolderFiles(), expected);
  for (int i = 1; i < c.files; ++i) EXPECT_EQ(fs::file_size(Volume(i)), kVolume) << i;

  ExpectSevenZipReads(Zip());
  if (c.files == 1) {
    ExpectSingleArchiveReaders(Zip());
  } else if (c.files == 2) {
    // Info-ZIP's zip 3.0 joins two volumes whole (not three), and the
    // joined archive must read as any other.
    const fs::path joined = box.root() / "joined.zip";
    ASSERT_EQ(Shell("zip -q -s 0 " + ShellQuoted(Zip().string()) + " --out " +
                    ShellQuoted(joined.string())),
              0);
    EXPECT_EQ(Shell("unzip -tqq " + ShellQuoted(joined.string())), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BuiltinZipSizeTest,
    ::testing::Values(SizeCase{"OneByte", 1, false, 1},
                      // Not large: one archive, though larger than a volume.
                      SizeCase{"ExactlyOneVolumeOfNoise", kVolume, true, 1},
                      SizeCase{"LargeBackupThatCompressesBelowOneVolume", kVolume + 1, false, 1},
                      SizeCase{"OneByteOverOneVolumeOfNoise", kVolume + 1, true, 2},
                      SizeCase{"ThreeVolumesOfNoise", 2 * kVolume + 4096, true, 3}),
    CaseName());

// Encrypted archives: 7-Zip (the password on its standard input, as it
// reads one for t and x without -p) opens the single archive and the split
// set, bsdtar the single one. The password goes to no child: the only one
// started, sqlcmd, has it neither in its arguments nor in its environment.
struct PasswordCase {
  std::string name;
  std::uint64_t bytes;
  bool noise;
  int files;

  friend void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }
};

class BuiltinZipPasswordTest : public BuiltinZipTest,
                               public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(BuiltinZipPasswordTest, EncryptedArchiveOpensWithItsPasswordOnly) {
  const PasswordCase& c = GetParam();
  const std::string password = "Zip Pa55 'x\"";
  box.SetEnvironment("STANDIN_SQLCMD_BAK_BYTES", std::to_string(c.bytes));
  if (c.noise) box.SetEnvironment("STANDIN_SQLCMD_BAK_NOISE", "1");
  box.WriteMainSettings(Settings("password=Y\r\nzippassword=" + password + "\r\n"));
  const Sandbox::Result result = box.Run();
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(ArchiveFolderFiles().size(), static_cast<std::size_t>(c.files));
  EXPECT_EQ(box.CallCount("sqlcmd"), 1);
  for (const std::string& argument : box.RecordedArguments("sqlcmd")) {
    EXPECT_EQ(argument.find("Pa55"), std::string::npos) << "the password in sqlcmd's arguments";
  }
  for (const auto& [name, value] : box.RecordedEnvironment("sqlcmd")) {
    EXPECT_EQ(value.find("Pa55"), std::string::npos) << "the password in sqlcmd's " << name;
  }

  const std::string zip = ShellQuoted(Zip().string());
  const std::string bak = ShellQuoted(Bak().string());
  const std::string given = "printf '%s\\n' " + ShellQuoted(password) + " | ";
  EXPECT_EQ(Shell(given + "7zz t -bso0 -bsp0 " + zip), 0);
  EXPECT_EQ(Shell(given + "7zz e -so -bsp0 " + zip + " | cmp -s - " + bak), 0);
  EXPECT_NE(Shell("printf 'wrong\\n' | 7zz t -bso0 -bse0 -bsp0 " + zip), 0);
  if (c.files == 1) {
    EXPECT_EQ(Shell("bsdtar --passphrase " + ShellQuoted(password) + " -xOf " + zip +
                    " | cmp -s - " + bak),
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(Passwords, BuiltinZipPasswordTest,
                         ::testing::Values(PasswordCase{"SmallBackup", 1 << 20, false, 1},
                                           PasswordCase{"SplitSet", kVolume + 1, true, 2}),
                         CaseName());

TEST_F(BuiltinZipTest, LastWeeksSplitSetIsReplacedWhole) {
  box.WriteFile(Volume(1), "last week's volume 1");
  box.WriteFile(Volume(2), "last week's volume 2");
  box.WriteFile(Zip(), "last week's archive");
  box.WriteMainSettings(Settings());
  ASSERT_EQ(box.Run().exitStatus, 0);
  EXPECT_EQ(ArchiveFolderFiles(), std::vector<std::string>{Zip().filename().string()});
  ExpectSingleArchiveReaders(Zip());
}

TEST_F(BuiltinZipTest, TemporariesThatAKilledRunLeftAreRemoved) {
  const fs::path left = Folder() / "~backup-copy-0123456789abcdef.tmp";
  box.WriteFile(left, "half an archive");
  box.WriteMainSettings(Settings());
  ASSERT_EQ(box.Run().exitStatus, 0);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(ArchiveFolderFiles(), std::vector<std::string>{Zip().filename().string()});
}

}  // namespace
}  // namespace backup::testing
