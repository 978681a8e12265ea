// The archives the stand-ins write must be ones Info-ZIP accepts: unzip
// tests them clean and gives back the source's bytes, and zip rejoins a
// split set.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/system_platform.h"
#include "production/archive_creation.h"
#include "tests/standins/invocation.h"
#include "tests/standins/standin_process.h"
#include "tests/standins/zip_writer.h"
#include "tests/support/case_name.h"
#include "tests/support/real_powershell.h"

namespace backup::standins {
namespace {

namespace fs = std::filesystem;
using backup::testing::CaseName;
using backup::testing::InstallRealPowerShell;
using backup::testing::RealPowerShellEnvironment;
using testing::Launch;
using testing::ReadFile;
using testing::RunShell;
using testing::ShellQuoted;
using testing::StandinRun;
using testing::TempFolder;
using testing::WriteFile;
using testing::WriteVariedFile;

std::string PasswordOption(const std::optional<std::string>& password) {
  return password ? "-P " + ShellQuoted(*password) + " " : "";
}

// unzip -t's status: 0 when every entry tests clean, 1 already for warnings.
int UnzipTest(const fs::path& archive, const std::optional<std::string>& password = {}) {
  return RunShell("unzip -tqq " + PasswordOption(password) + ShellQuoted(archive.string()));
}

class ArchiveTest : public ::testing::Test {
 protected:
  // The entry's bytes as unzip extracts them.
  std::string Extracted(const fs::path& archive, const std::string& entry,
                        const std::optional<std::string>& password = {}) const {
    const fs::path out = dir_.Path() / "extracted";
    EXPECT_EQ(RunShell("unzip -p " + PasswordOption(password) + ShellQuoted(archive.string()) +
                       " " + ShellQuoted(entry) + " > " + ShellQuoted(out.string())),
              0);
    return ReadFile(out);
  }

  // The names of all entries, one a line.
  std::string EntryNames(const fs::path& archive) const {
    const fs::path out = dir_.Path() / "names";
    EXPECT_EQ(RunShell("LC_ALL=C.UTF-8 unzip -Z1 " + ShellQuoted(archive.string()) + " > " +
                       ShellQuoted(out.string())),
              0);
    return ReadFile(out);
  }

  std::string CompressCommand(const std::string& source, const std::string& destination) const {
    return "Compress-Archive -LiteralPath '" + source + "' -DestinationPath '" + destination +
           "' -Force";
  }

  StandinRun PowerShell(const std::string& command) const {
    return {"powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", command}};
  }

  TempFolder dir_;
};

TEST_F(ArchiveTest, CompressArchiveStoresTheSourceUnderItsFileName) {
  WriteVariedFile(dir_.Path() / "Sales.bak", 300000);
  const fs::path zip = dir_.Path() / "Sales_Mon.zip";
  EXPECT_EQ(Launch(PowerShell(CompressCommand((dir_.Path() / "Sales.bak").string(), zip.string()))),
            0);
  EXPECT_EQ(UnzipTest(zip), 0);
  EXPECT_EQ(EntryNames(zip), "Sales.bak\n");
  EXPECT_EQ(Extracted(zip, "Sales.bak"), ReadFile(dir_.Path() / "Sales.bak"));
}

TEST_F(ArchiveTest, QuotedNonAsciiPathsReachTheFileSystem) {
  const std::string name = "O'Brien ’Umsätze’.bak";
  WriteFile(dir_.Path() / name, "content");
  const std::string command = CompressCommand(dir_.Path().string() + "/O''Brien ’’Umsätze’’.bak",
                                              dir_.Path().string() + "/it''s.zip");
  EXPECT_EQ(Launch(PowerShell(command)), 0);
  EXPECT_EQ(UnzipTest(dir_.Path() / "it's.zip"), 0);
  EXPECT_EQ(EntryNames(dir_.Path() / "it's.zip"), name + "\n");
}

TEST_F(ArchiveTest, ForceReplacesTheArchiveOfTheLastRun) {
  WriteFile(dir_.Path() / "S.bak", "new");
  WriteFile(dir_.Path() / "S.zip", std::string(100000, 'x'));
  EXPECT_EQ(Launch(PowerShell(CompressCommand((dir_.Path() / "S.bak").string(),
                                              (dir_.Path() / "S.zip").string()))),
            0);
  EXPECT_EQ(UnzipTest(dir_.Path() / "S.zip"), 0);
  EXPECT_EQ(Extracted(dir_.Path() / "S.zip", "S.bak"), "new");
}

TEST_F(ArchiveTest, PasswordEncryptsTheEntry) {
  WriteVariedFile(dir_.Path() / "S.bak", 100000);
  const fs::path zip = dir_.Path() / "S.zip";
  EXPECT_EQ(Launch({"WinRAR.exe",
                    {"a", "-afzip", "-pS3cr'et ü", "-y", zip.string(),
                     (dir_.Path() / "S.bak").string()}}),
            0);
  EXPECT_EQ(UnzipTest(zip, "S3cr'et ü"), 0);
  EXPECT_EQ(Extracted(zip, "S.bak", "S3cr'et ü"), ReadFile(dir_.Path() / "S.bak"));
  EXPECT_NE(UnzipTest(zip, "S3cr'et u"), 0);
  EXPECT_EQ(ReadFile(zip).find(ReadFile(dir_.Path() / "S.bak").substr(0, 64)), std::string::npos);
}

TEST_F(ArchiveTest, VolumesAreNotMadeForASmallSource) {
  WriteVariedFile(dir_.Path() / "S.bak", 100000);
  const fs::path zip = dir_.Path() / "S.zip";
  EXPECT_EQ(
      Launch({"WinRAR.exe",
              {"a", "-afzip", "-v40m", "-y", zip.string(), (dir_.Path() / "S.bak").string()}}),
      0);
  EXPECT_EQ(ReadFile(zip).substr(0, 4), "PK\x03\x04");
  EXPECT_FALSE(fs::exists(dir_.Path() / "S.z01"));
  EXPECT_EQ(UnzipTest(zip), 0);
}

TEST_F(ArchiveTest, FortyMebibyteVolumesRejoinIntoTheSource) {
  const fs::path source = dir_.Path() / "S.bak";
  WriteVariedFile(source, kWinRarVolumeBytes + 5000);
  const fs::path zip = dir_.Path() / "S.zip";
  EXPECT_EQ(Launch({"WinRAR.exe", {"a", "-afzip", "-v40m", "-y", zip.string(), source.string()}}),
            0);
  EXPECT_EQ(fs::file_size(dir_.Path() / "S.z01"), kWinRarVolumeBytes);
  EXPECT_FALSE(fs::exists(dir_.Path() / "S.z02"));

  const fs::path joined = dir_.Path() / "joined.zip";
  ASSERT_EQ(
      RunShell("zip -s 0 " + ShellQuoted(zip.string()) + " --out " + ShellQuoted(joined.string())),
      0);
  EXPECT_EQ(UnzipTest(joined), 0);
  EXPECT_TRUE(Extracted(joined, "S.bak") == ReadFile(source));
}

// Each archiver's failures, with nothing written in place of the archive.
struct FailureCase {
  const char* name;
  std::string program;
  std::function<Arguments(const fs::path& source, const fs::path& archive)> arguments;
  std::function<void(const fs::path& source)> prepare;
};

class ArchiverFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ArchiverFailure, EndsWithStatusOne) {
  TempFolder dir;
  const fs::path source = dir.Path() / "S.bak";
  const fs::path archive = dir.Path() / "S.zip";
  GetParam().prepare(source);
  EXPECT_EQ(Launch({GetParam().program, GetParam().arguments(source, archive)}), kWorkFailedStatus);
  EXPECT_FALSE(fs::exists(archive));
}

Arguments CompressArguments(const fs::path& source, const fs::path& archive) {
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
          "Compress-Archive -LiteralPath '" + source.string() + "' -DestinationPath '" +
              archive.string() + "' -Force"};
}

Arguments WinRarArguments(const fs::path& source, const fs::path& archive) {
  return {"a", "-afzip", "-v40m", "-y", archive.string(), source.string()};
}

void NoSource(const fs::path&) {}
void FolderSource(const fs::path& source) { fs::create_directory(source); }
// Sparse where the file system allows, so the size costs nothing.
void HugeSource(const fs::path& source) {
  WriteFile(source, "");
  fs::resize_file(source, std::uint64_t{4} << 30);
}

// The archive stage hands Compress-Archive only files; what it would make of
// a folder is not the stand-in's to guess.
TEST(CompressArchiveStandin, RefusesAFolderAsTheSource) {
  TempFolder dir;
  FolderSource(dir.Path() / "S.bak");
  EXPECT_EQ(Launch({"powershell", CompressArguments(dir.Path() / "S.bak", dir.Path() / "S.zip")}),
            kUsageStatus);
  EXPECT_FALSE(fs::exists(dir.Path() / "S.zip"));
}

INSTANTIATE_TEST_SUITE_P(Archivers, ArchiverFailure,
                         ::testing::Values(FailureCase{"CompressArchiveWithoutSource", "powershell",
                                                       CompressArguments, NoSource},

                                           FailureCase{"WinRarWithoutSource", "WinRAR.exe",
                                                       WinRarArguments, NoSource},
                                           FailureCase{"WinRarOfFourGibibytes", "WinRAR.exe",
                                                       WinRarArguments, HugeSource}),
                         CaseName());

// --- Compress-Archive: the real one and the stand-in ------------------------------
//
// The archive stage's own command, given to the real PowerShell (PowerShell
// 7, linked as "powershell" into a tools folder) and to the stand-in: both
// must answer alike, so the runs that have only the stand-in (under wine,
// and for the faults only it can show) see what the real one does.

enum class PowerShellKind { kReal, kStandin };

// Started as the archive stage starts it, from a tools folder of `dir`.
StandinRun PowerShellRun(PowerShellKind kind, const fs::path& dir, const fs::path& source,
                         const fs::path& archive) {
  SystemPlatform platform("/nonexistent");
  Command command = CompressArchiveCommand(platform, source.string(), archive.string());
  if (kind == PowerShellKind::kStandin) return {"powershell", command.arguments};
  const fs::path tools = dir / "tools";
  if (!fs::exists(tools)) {
    fs::create_directories(tools);
    InstallRealPowerShell(tools);
  }
  StandinRun run((tools / "powershell").string(), command.arguments,
                 RealPowerShellEnvironment(dir / "powershell-cache"));
  run.environment.emplace_back("PATH", tools.string() + ":/usr/bin:/bin");
  return run;
}

// Root reads and writes past any permission; without its capabilities,
// the program and its children meet them as anyone else does.
std::string WithoutRootsCapabilities() {
  return RunShell("test \"$(id -u)\" = 0") == 0 ? "setpriv --inh-caps=-all --bounding-set=-all"
                                                : "";
}

const char* KindName(PowerShellKind kind) {
  return kind == PowerShellKind::kReal ? "Real" : "Standin";
}

// Names that mean something to PowerShell, in the folder and the file: each
// quote character it ends a string at, wildcard brackets, a variable, its
// escape character, spaces and letters beyond ASCII.
struct HardName {
  const char* name;
  std::string folder;
  std::string file;
};

const HardName kHardNames[] = {
    {"Apostrophes", "it's", "O'Brien's.bak"},
    {"TypographicQuotes", "\u2018Sales\u2019", "\u201Aq\u201B \u2019x.bak"},
    {"Brackets", "[a] b]", "[Sales]1].bak"},
    {"DollarSigns", "$(x) $env:TEMP", "$Sales ${y}.bak"},
    {"Backticks", "a`b", "`n`$x`.bak"},
    {"Spaces", " two  spaces ", " Sales Q1 .bak"},
    {"NonAscii", "Sicherung \u00E4\u00F6\u00FC \u65E5\u672C",
     "B\u00FCcher \u0411\u0430\u0437\u0430.bak"},
};

struct NameCase {
  std::string name;
  PowerShellKind kind;
  HardName hard;

  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<NameCase> NameCases() {
  std::vector<NameCase> cases;
  for (const PowerShellKind kind : {PowerShellKind::kReal, PowerShellKind::kStandin}) {
    for (const HardName& hard : kHardNames) {
      cases.push_back({std::string(KindName(kind)) + hard.name, kind, hard});
    }
  }
  return cases;
}

class CompressArchiveNames : public ArchiveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CompressArchiveNames, ArchiveHoldsTheFileUnderItsName) {
  const HardName& hard = GetParam().hard;
  const fs::path folder = dir_.Path() / PathFromUtf8(hard.folder);
  fs::create_directories(folder);
  const fs::path source = folder / PathFromUtf8(hard.file);
  WriteVariedFile(source, 70000);
  // No archive of that name is there: the archive stage removes it first.
  const fs::path zip = folder / PathFromUtf8(hard.file + "_Mon.zip");
  ASSERT_EQ(Launch(PowerShellRun(GetParam().kind, dir_.Path(), source, zip)), 0);
  // unzip takes the archive's name and the entry's for wildcards: the
  // archive is read under a plain name, its one entry as "*".
  const fs::path plain = dir_.Path() / "plain.zip";
  fs::create_hard_link(zip, plain);
  EXPECT_EQ(UnzipTest(plain), 0);
  EXPECT_EQ(EntryNames(plain), hard.file + "\n");
  EXPECT_TRUE(Extracted(plain, "*") == ReadFile(source));
}

INSTANTIATE_TEST_SUITE_P(PowerShells, CompressArchiveNames, ::testing::ValuesIn(NameCases()),
                         CaseName());

// Each way the cmdlet fails: a missing source is a terminating error
// (status 1); a source it cannot read and an archive it cannot write are
// errors it prints and goes on from, status 0, with no archive left.
struct FailedCompress {
  const char* name;
  int status;
  // Prepares the folder and gives the launcher to start PowerShell with.
  std::function<std::string(const fs::path& source, const fs::path& archive)> prepare;
  bool standinToo = true;  // false: a fault only the real one sees
};

struct FailureRun {
  std::string name;
  PowerShellKind kind;
  FailedCompress failure;

  friend void PrintTo(const FailureRun& c, std::ostream* os) { *os << c.name; }
};

const FailedCompress kFailedCompresses[] = {
    {"MissingSource", 1, [](const fs::path&, const fs::path&) { return std::string(); }},
    {"UnreadableSource", 0,
     [](const fs::path& source, const fs::path&) {
       WriteFile(source, "data");
       fs::permissions(source, fs::perms::none);
       return WithoutRootsCapabilities();
     }},
    {"ReadOnlyFolder", 0,
     [](const fs::path& source, const fs::path&) {
       WriteFile(source, "data");
       fs::permissions(source.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
       return WithoutRootsCapabilities();
     }},
    {"FolderInPlaceOfTheArchive", 0,
     [](const fs::path& source, const fs::path& archive) {
       WriteFile(source, "data");
       fs::create_directory(archive);
       return std::string();
     }},
    // Another program holds the source locked (PowerShell 7 on Linux takes
    // the lock of .NET's file sharing; the stand-in has none).
    {"LockedSource", 0,
     [](const fs::path& source, const fs::path&) {
       WriteFile(source, "data");
       return "flock -x " + ShellQuoted(source.string());
     },
     false},
};

std::vector<FailureRun> FailureRuns() {
  std::vector<FailureRun> runs;
  for (const PowerShellKind kind : {PowerShellKind::kReal, PowerShellKind::kStandin}) {
    for (const FailedCompress& failure : kFailedCompresses) {
      if (kind == PowerShellKind::kStandin && !failure.standinToo) continue;
      runs.push_back({std::string(KindName(kind)) + failure.name, kind, failure});
    }
  }
  return runs;
}

class CompressArchiveFailure : public ::testing::TestWithParam<FailureRun> {};

TEST_P(CompressArchiveFailure, LeavesNoArchive) {
  TempFolder dir;
  const fs::path folder = dir.Path() / "Backup";
  fs::create_directories(folder);
  const fs::path source = folder / "S.bak";
  const fs::path archive = folder / "S.zip";
  StandinRun run = PowerShellRun(GetParam().kind, dir.Path(), source, archive);
  run.launcher = GetParam().failure.prepare(source, archive);
  const int status = Launch(run);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(status, GetParam().failure.status);
  EXPECT_FALSE(fs::is_regular_file(archive));
}

INSTANTIATE_TEST_SUITE_P(PowerShells, CompressArchiveFailure, ::testing::ValuesIn(FailureRuns()),
                         CaseName());

// --- Volume layout, in process with small volumes --------------------------------

constexpr std::uint64_t kVolume = 65536;
// Split signature, local header and the name "S.bak" before the data.
constexpr std::uint64_t kLead = 4 + 30 + 5;
// Central header with the name and the end record.
constexpr std::uint64_t kTail = 46 + 5 + 22;

struct LayoutCase {
  const char* name;
  std::uint64_t sourceBytes;
  std::optional<std::string> password;
  std::vector<std::uint64_t> volumeSizes;
};

class VolumeLayout : public ArchiveTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(VolumeLayout, CutsTheStreamWhereInfoZipExpects) {
  const fs::path source = dir_.Path() / "S.bak";
  WriteVariedFile(source, GetParam().sourceBytes);
  const fs::path zip = dir_.Path() / "S.zip";
  const std::vector<fs::path> written = WriteZip({.source = source,
                                                  .entryName = "S.bak",
                                                  .archive = zip,
                                                  .password = GetParam().password,
                                                  .volumeBytes = kVolume});

  const std::size_t count = GetParam().volumeSizes.size();
  ASSERT_EQ(written.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string expectedName =
        i + 1 == count ? "S.zip" : (i < 9 ? "S.z0" : "S.z") + std::to_string(i + 1);
    EXPECT_EQ(written[i], dir_.Path() / expectedName);
    EXPECT_EQ(fs::file_size(written[i]), GetParam().volumeSizes[i]) << expectedName;
  }
  const std::string firstBytes = ReadFile(written[0]).substr(0, 4);
  EXPECT_EQ(firstBytes, count > 1 ? "PK\x07\x08" : "PK\x03\x04");

  if (count > 1) {
    // One after the other the volumes hold the split signature, then the
    // same bytes as the archive written whole up to its central directory.
    std::string joined;
    for (const fs::path& volume : written) joined += ReadFile(volume);
    fs::create_directory(dir_.Path() / "whole");
    WriteZip({.source = source,
              .entryName = "S.bak",
              .archive = dir_.Path() / "whole" / "S.zip",
              .password = GetParam().password,
              .volumeBytes = 0});
    const std::string whole = ReadFile(dir_.Path() / "whole" / "S.zip");
    ASSERT_EQ(joined.size(), 4 + whole.size());
    EXPECT_TRUE(joined.substr(4, whole.size() - kTail) == whole.substr(0, whole.size() - kTail));
    // The end record names the last volume as its own and the directory's.
    const auto last = static_cast<char>(count - 1);
    EXPECT_EQ(joined.substr(joined.size() - 22 + 4, 4), std::string({last, 0, last, 0}));
  }

  // Info-ZIP's zip 3.0 rejoins an entry spread over two volumes, but not one
  // spread over more, not even from a set it split itself.
  if (count > 2) return;
  fs::path whole = zip;
  if (count == 2) {
    whole = dir_.Path() / "joined.zip";
    ASSERT_EQ(
        RunShell("zip -s 0 " + ShellQuoted(zip.string()) + " --out " + ShellQuoted(whole.string())),
        0);
  }
  EXPECT_EQ(UnzipTest(whole, GetParam().password), 0);
  EXPECT_TRUE(Extracted(whole, "S.bak", GetParam().password) == ReadFile(source));
}

INSTANTIATE_TEST_SUITE_P(
    WriteZip, VolumeLayout,
    ::testing::Values(
        LayoutCase{"OneFileWhileItFits", kVolume - 35 - kTail, std::nullopt, {kVolume}},
        LayoutCase{"OneByteMoreSplitsWithTheDirectoryAlone",
                   kVolume - 35 - kTail + 1,
                   std::nullopt,
                   {kLead + kVolume - 35 - kTail + 1, kTail}},
        LayoutCase{"DataRunsOnIntoTheLastVolume",
                   100000,
                   std::nullopt,
                   {kVolume, kLead + 100000 + kTail - kVolume}},
        LayoutCase{"DataRunsOverSeveralVolumes",
                   3 * kVolume,
                   std::nullopt,
                   {kVolume, kVolume, kVolume, kLead + kTail}},
        LayoutCase{"DirectoryJustFitsTheLastVolume",
                   2 * kVolume - kLead - kTail,
                   std::nullopt,
                   {kVolume, kVolume}},
        LayoutCase{"DataFillsAVolumeExactly", kVolume - kLead, std::nullopt, {kVolume, kTail}},
        LayoutCase{"DirectoryThatWouldBeCutOpensTheLastVolume",
                   kVolume - kLead - 10,
                   std::nullopt,
                   {kVolume - 10, kTail}},
        LayoutCase{
            "EncryptedDataRunsOn", 100000, "pw", {kVolume, kLead + 12 + 100000 + kTail - kVolume}},
        LayoutCase{"EncryptedDirectoryOpensTheLastVolume",
                   kVolume - kLead - 12 - 1,
                   "pw",
                   {kVolume - 1, kTail}}),
    CaseName());

}  // namespace
}  // namespace backup::standins
