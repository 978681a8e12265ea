#include "production/archive_creation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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
constexpr const char* kZip = "D:\\Backup\\Sales_Mon.zip";
constexpr const char* kNativeBak = "/mnt/d/Backup/Sales.bak";
constexpr const char* kNativeZip = "/mnt/d/Backup/Sales_Mon.zip";
constexpr const char* kFolderWinRar = "C:\\Tools\\Backup\\WinRAR.exe";
constexpr const char* kProgramFilesWinRar = "C:\\Program Files\\WinRAR\\WinRAR.exe";
constexpr const char* kX86WinRar = "C:\\Program Files (x86)\\WinRAR\\WinRAR.exe";
constexpr std::uint64_t kFortyMiB = 41'943'040;

// Drive D: under /mnt/d, as on POSIX, so every argument shows whether a path
// was handed over in native form.
std::string ToNative(const std::string& path) {
  std::string native = path.rfind("D:\\", 0) == 0 ? "/mnt/d/" + path.substr(3) : path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

Command PowerShell(const std::string& script) {
  Command command;
  command.program = "powershell";
  command.arguments = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script};
  return command;
}

Command WinRar(const std::vector<std::string>& arguments) {
  Command command;
  command.program = kProgramFilesWinRar;
  command.arguments = arguments;
  return command;
}

// A 1000-byte dump, WinRAR installed under Program Files, and an archiver
// that writes a small archive to `output` and ends with status 0.
class MakeZipFileTest : public ::testing::Test {
 protected:
  MakeZipFileTest() {
    platform.AddFileOfLength(kBak, 1000);
    platform.AddFile(kProgramFilesWinRar);
    platform.nativePath = ToNative;
    platform.onRun = [this](FakePlatform& fake, const Command&) {
      fake.AddFile(output, "PK\x03\x04");
      return 0;
    };
  }

  bool Zip() { return MakeZipFile(platform, settings, kBak, kZip).succeeded; }

  void Protect(const std::string& password) {
    settings.Store("password", "Y");
    settings.Store("zippassword", password);
  }

  // The program of every command the stage ran.
  std::vector<std::string> Programs() const {
    std::vector<std::string> programs;
    for (const auto& run : platform.runs) programs.push_back(run.command.program);
    return programs;
  }

  FakePlatform platform;
  SettingsStore settings;
  std::string output = kZip;
};

struct ArchiverCase {
  const char* name;
  std::optional<std::string> passwordFlag;  // absent when not set at all
  std::string zipPassword;
  std::uint64_t sourceLength;
  Command expected;
};

class ArchiverTest : public MakeZipFileTest, public ::testing::WithParamInterface<ArchiverCase> {};

TEST_P(ArchiverTest, RunsTheArchiverThatFits) {
  const ArchiverCase& c = GetParam();
  if (c.passwordFlag) settings.Store("password", *c.passwordFlag);
  settings.Store("zippassword", c.zipPassword);
  platform.files[kBak].length = c.sourceLength;
  EXPECT_TRUE(Zip());
  ASSERT_EQ(platform.runs.size(), 1u);
  ExpectCommand(platform.runs[0].command, c.expected);
  EXPECT_TRUE(platform.runs[0].wait);
  EXPECT_EQ(platform.files.count(kBak), 1u) << "the dump stays";
  EXPECT_TRUE(platform.criticalMessages.empty());
}

const std::string kCompressScript = std::string("Compress-Archive -LiteralPath '") + kNativeBak +
                                    "' -DestinationPath '" + kNativeZip + "' -Force";

INSTANTIATE_TEST_SUITE_P(
    ProtectionAndSize, ArchiverTest,
    ::testing::Values(
        ArchiverCase{"NeitherProtectedNorLargeGoesToCompressArchive", std::nullopt, "", 1000,
                     PowerShell(kCompressScript)},
        ArchiverCase{"ProtectedGoesToWinRarEvenWhenSmall", "y", "Geheim 1", 1000,
                     WinRar({"a", "-afzip", "-pGeheim 1", "-y", kNativeZip, kNativeBak})},
        ArchiverCase{"LargeIsSplitByWinRar", std::nullopt, "", kFortyMiB + 1,
                     WinRar({"a", "-afzip", "-v40m", "-y", kNativeZip, kNativeBak})},
        ArchiverCase{"ProtectedAndLarge", "Y", "Geheim 1", kFortyMiB + 1,
                     WinRar({"a", "-afzip", "-pGeheim 1", "-v40m", "-y", kNativeZip, kNativeBak})},
        ArchiverCase{"ExactlyFortyMiBIsNotLarge", std::nullopt, "", kFortyMiB,
                     PowerShell(kCompressScript)},
        ArchiverCase{"BeyondFourGiBIsLarge", std::nullopt, "", (std::uint64_t{1} << 32) + 1,
                     WinRar({"a", "-afzip", "-v40m", "-y", kNativeZip, kNativeBak})},
        ArchiverCase{"FlagYesIsNoProtection", "Yes", "Geheim 1", 1000, PowerShell(kCompressScript)},
        ArchiverCase{"PasswordWithoutTheFlagIsNotUsed", std::nullopt, "Geheim 1", kFortyMiB + 1,
                     WinRar({"a", "-afzip", "-v40m", "-y", kNativeZip, kNativeBak})}),
    testing::CaseName());

TEST_F(MakeZipFileTest, CompressArchiveGetsBothPathsQuoted) {
  const std::string source = "D:\\O'Brien\\Sales\xE2\x80\x99s.bak";
  output = "D:\\O'Brien\\Sales_Mon.zip";
  platform.AddFile(source, "dump");
  EXPECT_TRUE(MakeZipFile(platform, settings, source, output).succeeded);
  ASSERT_EQ(platform.runs.size(), 1u);
  ExpectCommand(
      platform.runs[0].command,
      PowerShell("Compress-Archive -LiteralPath '/mnt/d/O''Brien/Sales\xE2\x80\x99\xE2\x80\x99s"
                 ".bak' -DestinationPath '/mnt/d/O''Brien/Sales_Mon.zip' -Force"));
}

struct CandidateCase {
  const char* name;
  std::vector<std::string> installed;
  std::string chosen;
};

class WinRarCandidateTest : public MakeZipFileTest,
                            public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(WinRarCandidateTest, FirstExistingCandidateWins) {
  platform.files.erase(kProgramFilesWinRar);
  for (const std::string& path : GetParam().installed) platform.AddFile(path);
  Protect("Geheim");
  EXPECT_TRUE(Zip());
  EXPECT_EQ(Programs(), std::vector<std::string>{GetParam().chosen});
}

INSTANTIATE_TEST_SUITE_P(
    Places, WinRarCandidateTest,
    ::testing::Values(CandidateCase{"ProgramFolderWinsOverBoth",
                                    {kX86WinRar, kProgramFilesWinRar, kFolderWinRar},
                                    kFolderWinRar},
                      CandidateCase{"ProgramFilesWinsOverX86",
                                    {kX86WinRar, kProgramFilesWinRar},
                                    kProgramFilesWinRar},
                      CandidateCase{"X86Last", {kX86WinRar}, kX86WinRar},
                      CandidateCase{"OnlyProgramFolder", {kFolderWinRar}, kFolderWinRar}),
    testing::CaseName());

// A relative folder can make a path begin with "-", which WinRAR would take
// for a switch; "--" ends the switches before the paths. A source path alone
// beginning with "-" needs it as much as the archive path does.
TEST_F(MakeZipFileTest, PathsBeginningWithADashFollowTheEndOfTheSwitches) {
  const std::pair<std::string, std::string> cases[] = {{"-Backup\\Sales.bak", "-Backup\\S_Mon.zip"},
                                                       {"-S.bak", "D:\\Backup\\S_Mon.zip"}};
  for (const auto& paths : cases) {
    const std::string& source = paths.first;
    const std::string& archive = paths.second;
    FakePlatform fake;
    fake.AddFileOfLength(source, 1000);
    fake.AddFile(kProgramFilesWinRar);
    fake.nativePath = ToNative;
    fake.onRun = [&archive](FakePlatform& f, const Command&) {
      f.AddFile(archive, "PK");
      return 0;
    };
    settings.Store("password", "Y");
    settings.Store("zippassword", "pw");
    EXPECT_TRUE(MakeZipFile(fake, settings, source, archive).succeeded) << source;
    ASSERT_EQ(fake.runs.size(), 1u);
    ExpectCommand(fake.runs[0].command,
                  WinRar({"a", "-afzip", "-ppw", "-y", "--", ToNative(archive), ToNative(source)}));
  }
}

TEST_F(MakeZipFileTest, WinRarMissingFailsAfterTheOldArchiveIsGone) {
  platform.files.erase(kProgramFilesWinRar);
  platform.AddFile(kZip, "old");
  Protect("Geheim");
  EXPECT_FALSE(Zip());
  EXPECT_TRUE(platform.runs.empty());
  EXPECT_EQ(platform.files.count(kZip), 0u);
}

TEST_F(MakeZipFileTest, HiddenWinRarDoesNotCount) {
  platform.files[kProgramFilesWinRar].hidden = true;
  Protect("Geheim");
  EXPECT_FALSE(Zip());
  EXPECT_TRUE(platform.runs.empty());
}

TEST_F(MakeZipFileTest, ReadOnlyOldArchiveIsNotForced) {
  platform.AddFile(kZip, "old").readOnly = true;
  EXPECT_FALSE(Zip());
  EXPECT_TRUE(platform.runs.empty());
  EXPECT_TRUE(platform.JournalOf("ClearAttributes").empty());
  EXPECT_EQ(platform.files[kZip].content, "old");
}

TEST_F(MakeZipFileTest, ProtectionWithoutPasswordFailsBeforeTouchingAnything) {
  platform.AddFile(kZip, "old");
  platform.AddFile("D:\\Backup\\Sales_Mon.z01", "old volume");
  settings.Store("password", "Y");
  EXPECT_FALSE(Zip());
  EXPECT_TRUE(platform.journal.empty());
  EXPECT_EQ(platform.files.count(kZip), 1u);
  EXPECT_EQ(platform.files.count("D:\\Backup\\Sales_Mon.z01"), 1u);
}

struct PreviousSetCase {
  const char* name;
  std::vector<std::string> existing;
  std::vector<std::string> journal;
  std::vector<std::string> remaining;  // of `existing`
};

class PreviousSetTest : public MakeZipFileTest,
                        public ::testing::WithParamInterface<PreviousSetCase> {};

TEST_P(PreviousSetTest, IsRemovedBeforeTheArchiverRuns) {
  for (const std::string& path : GetParam().existing) platform.AddFile(path, "old");
  EXPECT_TRUE(Zip());
  EXPECT_EQ(platform.journal, GetParam().journal);
  std::vector<std::string> remaining;
  for (const std::string& path : GetParam().existing) {
    if (platform.files.count(path) != 0 && platform.files[path].content == "old") {
      remaining.push_back(path);
    }
  }
  EXPECT_EQ(remaining, GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreviousSetTest,
    ::testing::Values(
        PreviousSetCase{
            "ArchiveAndItsVolumes",
            {kZip, "D:\\Backup\\Sales_Mon.z01", "D:\\Backup\\Sales_Mon.z02"},
            {"DeleteFile D:\\Backup\\Sales_Mon.zip", "DeleteFile D:\\Backup\\Sales_Mon.z01",
             "DeleteFile D:\\Backup\\Sales_Mon.z02", "RunCommand powershell"},
            {}},
        PreviousSetCase{"VolumesWithoutTheArchive",
                        {"D:\\Backup\\Sales_Mon.z01"},
                        {"DeleteFile D:\\Backup\\Sales_Mon.z01", "RunCommand powershell"},
                        {}},
        PreviousSetCase{"RemovalStopsAtTheFirstMissingNumber",
                        {"D:\\Backup\\Sales_Mon.z01", "D:\\Backup\\Sales_Mon.z03"},
                        {"DeleteFile D:\\Backup\\Sales_Mon.z01", "RunCommand powershell"},
                        {"D:\\Backup\\Sales_Mon.z03"}},
        PreviousSetCase{"OtherWeekdaysStay",
                        {"D:\\Backup\\Sales_Tue.zip", "D:\\Backup\\Sales_Tue.z01"},
                        {"RunCommand powershell"},
                        {"D:\\Backup\\Sales_Tue.zip", "D:\\Backup\\Sales_Tue.z01"}}),
    testing::CaseName());

TEST_F(MakeZipFileTest, ReadOnlyOldVolumeEndsTheStage) {
  platform.AddFile("D:\\Backup\\Sales_Mon.z01", "old").readOnly = true;
  EXPECT_FALSE(Zip());
  EXPECT_TRUE(platform.runs.empty());
}

struct OutcomeCase {
  const char* name;
  bool protect;  // WinRAR rather than PowerShell
  int status;
  std::optional<std::string> archive;  // what the archiver leaves, if anything
  bool result;
  const char* reason;
};

class ZipOutcomeTest : public MakeZipFileTest, public ::testing::WithParamInterface<OutcomeCase> {};

// The reason names the archiver as it was started: WinRAR by its path, so
// that the copy that ran is known.
TEST_P(ZipOutcomeTest, NeedsStatusZeroAndANonEmptyArchive) {
  const OutcomeCase c = GetParam();
  if (c.protect) Protect("Geheim");
  platform.onRun = [c](FakePlatform& fake, const Command&) {
    if (c.archive) fake.AddFile(kZip, *c.archive);
    return c.status;
  };
  const StageResult result = MakeZipFile(platform, settings, kBak, kZip);
  EXPECT_EQ(result.succeeded, c.result);
  EXPECT_EQ(result.reason, c.reason);
  EXPECT_EQ(platform.files.count(kBak), 1u) << "the dump stays";
}

INSTANTIATE_TEST_SUITE_P(
    Archiver, ZipOutcomeTest,
    ::testing::Values(OutcomeCase{"StatusZeroWithArchive", false, 0, "PK", true, ""},
                      OutcomeCase{"StatusZeroWithEmptyArchive", false, 0, "", false,
                                  "D:\\Backup\\Sales_Mon.zip is empty after powershell ended"},
                      OutcomeCase{"StatusZeroWithoutArchive", false, 0, std::nullopt, false,
                                  "powershell ended with exit status 0, but there is no "
                                  "D:\\Backup\\Sales_Mon.zip"},
                      OutcomeCase{"StatusOneWithArchive", false, 1, "PK", false,
                                  "powershell ended with exit status 1"},
                      OutcomeCase{"WinRarStatusThree", true, 3, std::nullopt, false,
                                  "C:\\Program Files\\WinRAR\\WinRAR.exe ended with exit status 3"},
                      OutcomeCase{"WinRarWithEmptyArchive", true, 0, "", false,
                                  "D:\\Backup\\Sales_Mon.zip is empty after C:\\Program "
                                  "Files\\WinRAR\\WinRAR.exe ended"}),
    testing::CaseName());

// Failures before any archiver runs: each is its own reason.
struct EarlyFailureCase {
  const char* name;
  std::function<void(FakePlatform&, SettingsStore&)> arrange;
  const char* reason;
};

class EarlyFailureTest : public MakeZipFileTest,
                         public ::testing::WithParamInterface<EarlyFailureCase> {};

TEST_P(EarlyFailureTest, SaysWhyNoArchiverRan) {
  GetParam().arrange(platform, settings);
  const StageResult result = MakeZipFile(platform, settings, kBak, kZip);
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.reason, GetParam().reason);
  EXPECT_EQ(result.toolOutput, "");
}

INSTANTIATE_TEST_SUITE_P(
    Stage, EarlyFailureTest,
    ::testing::Values(
        EarlyFailureCase{"SourceMissing", [](auto& platform, auto&) { platform.files.erase(kBak); },
                         "there is no D:\\Backup\\Sales.bak"},
        EarlyFailureCase{"ProtectionWithoutPassword",
                         [](auto&, auto& settings) { settings.Store("password", "y"); },
                         "password is Y but zippassword is empty: no archive is made without the "
                         "password it asks for"},
        // Every place looked in, in the order looked.
        EarlyFailureCase{"WinRarInNoneOfItsPlaces",
                         [](auto& platform, auto& settings) {
                           platform.files.erase(kProgramFilesWinRar);
                           settings.Store("password", "Y");
                           settings.Store("zippassword", "Geheim");
                         },
                         "WinRAR was not found: looked for C:\\Tools\\Backup\\WinRAR.exe, "
                         "C:\\Program Files\\WinRAR\\WinRAR.exe, C:\\Program Files "
                         "(x86)\\WinRAR\\WinRAR.exe"},
        EarlyFailureCase{
            "OldArchiveReadOnly",
            [](auto& platform, auto&) { platform.AddFile(kZip, "old").readOnly = true; },
            "DeleteFile: Access is denied."},
        EarlyFailureCase{"ArchiverCannotStart",
                         [](auto& platform, auto&) {
                           platform.FailOn("RunCommand", "powershell",
                                           "RunCommand powershell: searched PATH (C:\\Windows): "
                                           "The system cannot find the file specified. (2)");
                         },
                         "RunCommand powershell: searched PATH (C:\\Windows): The system cannot "
                         "find the file specified. (2)"}),
    testing::CaseName());

TEST_F(MakeZipFileTest, MissingSourceFailsBeforeTouchingAnything) {
  platform.files.erase(kBak);
  platform.AddFile(kZip, "old");
  EXPECT_FALSE(Zip());
  EXPECT_TRUE(platform.journal.empty());
  EXPECT_EQ(platform.files.count(kZip), 1u);
}

TEST_F(MakeZipFileTest, ArchiverThatCannotStartFails) {
  platform.installedPrograms.clear();
  EXPECT_FALSE(Zip());
  EXPECT_EQ(platform.files.count(kBak), 1u);
}

// The stage passes on what its archiver printed, and nothing when no
// archiver ran.
TEST_F(MakeZipFileTest, PassesOnWhatTheArchiverPrinted) {
  platform.onRun = [](FakePlatform&, const Command&) { return 1; };
  platform.printed = [](const Command& command) { return command.program + " said"; };
  const StageResult failed = MakeZipFile(platform, settings, kBak, kZip);
  EXPECT_FALSE(failed.succeeded);
  EXPECT_EQ(failed.toolOutput, "powershell said");

  platform.files.erase(kProgramFilesWinRar);
  Protect("Geheim");
  const StageResult notRun = MakeZipFile(platform, settings, kBak, kZip);
  EXPECT_FALSE(notRun.succeeded);
  EXPECT_EQ(notRun.toolOutput, "");
}

}  // namespace
}  // namespace backup
