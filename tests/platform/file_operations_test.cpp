#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::FailureText;
using testing::Letters;
using testing::PlatformTest;
using testing::VariedBytes;
using Perms = fs::perms;

constexpr Perms kReadOnly = Perms::owner_read | Perms::group_read | Perms::others_read;
constexpr Perms kNormal = kReadOnly | Perms::owner_write;

// Every entry under `root`, folders marked, files with their content: a
// failed operation must leave this exactly as it was.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      entries[name] = "<folder>";
    } else {
      std::ifstream file(entry.path(), std::ios::binary);
      entries[name] = std::string(std::istreambuf_iterator<char>(file), {});
    }
  }
  return entries;
}

// ---------------------------------------------------------------------------
// FileExists and DirectoryExists

enum class Entry {
  kNothing,
  kFile,
  kReadOnlyFile,
  kDotFile,
  kFolder,
  kLinkToFile,
  kLinkToFolder,
  kDanglingLink
};

struct ExistenceCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const ExistenceCase& c, std::ostream* os) { *os << c.name; }
  Entry entry;
  bool fileExists;
  bool directoryExists;
};

class ExistenceTest : public PlatformTest, public ::testing::WithParamInterface<ExistenceCase> {
 protected:
  void Make(Entry entry, const std::string& path) {
    fs::create_directories(Native("C:\\target"));
    WriteFile("C:\\target\\file", "x");
    switch (entry) {
      case Entry::kNothing:
        break;
      case Entry::kFile:
      case Entry::kDotFile:
        WriteFile(path, "x");
        break;
      case Entry::kReadOnlyFile:
        WriteFile(path, "x");
        SetPermissions(path, kReadOnly);
        break;
      case Entry::kFolder:
        fs::create_directory(Native(path));
        break;
      case Entry::kLinkToFile:
        fs::create_symlink(Native("C:\\target\\file"), Native(path));
        break;
      case Entry::kLinkToFolder:
        fs::create_directory_symlink(Native("C:\\target"), Native(path));
        break;
      case Entry::kDanglingLink:
        fs::create_symlink(Native("C:\\target\\missing"), Native(path));
        break;
    }
  }
};

TEST_P(ExistenceTest, FileAndFolderAreToldApart) {
  const ExistenceCase& c = GetParam();
  const std::string path = c.entry == Entry::kDotFile ? "C:\\.entry" : "C:\\entry";
  Make(c.entry, path);
  EXPECT_EQ(platform_.FileExists(path), c.fileExists);
  EXPECT_EQ(platform_.DirectoryExists(path), c.directoryExists);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ExistenceTest,
    ::testing::Values(ExistenceCase{"Nothing", Entry::kNothing, false, false},
                      ExistenceCase{"FileIsAlsoADirectoryForThisCheck", Entry::kFile, true, true},
                      ExistenceCase{"ReadOnlyFileCounts", Entry::kReadOnlyFile, true, true},
                      ExistenceCase{"DotFileIsNotHidden", Entry::kDotFile, true, true},
                      ExistenceCase{"Folder", Entry::kFolder, false, true},
                      ExistenceCase{"LinkToAFileIsFollowed", Entry::kLinkToFile, true, true},
                      ExistenceCase{"LinkToAFolderIsFollowed", Entry::kLinkToFolder, false, true},
                      ExistenceCase{"DanglingLinkIsNothing", Entry::kDanglingLink, false, false}),
    testing::CaseName());

// ---------------------------------------------------------------------------
// CreateDirectory

using CreateDirectoryTest = PlatformTest;

TEST_F(CreateDirectoryTest, CreatesTheFolder) {
  platform_.CreateDirectory("C:\\Backup");
  EXPECT_TRUE(fs::is_directory(Native("C:\\Backup")));
}

struct CreateFailureCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const CreateFailureCase& c, std::ostream* os) { *os << c.name; }
  std::string path;
  std::string error;
};

class CreateDirectoryFailureTest : public PlatformTest,
                                   public ::testing::WithParamInterface<CreateFailureCase> {};

TEST_P(CreateDirectoryFailureTest, IsAFailureAndCreatesNothing) {
  fs::create_directory(Native("C:\\folder"));
  WriteFile("C:\\file", "x");
  const auto before = Snapshot(driveRoot_);
  EXPECT_EQ(FailureText([&] { platform_.CreateDirectory(GetParam().path); }),
            "CreateDirectory " + Native(GetParam().path) + ": " + GetParam().error);
  EXPECT_EQ(Snapshot(driveRoot_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CreateDirectoryFailureTest,
    ::testing::Values(CreateFailureCase{"MissingParent", "C:\\missing\\new",
                                        "No such file or directory"},
                      CreateFailureCase{"FolderAlreadyThere", "C:\\folder", "File exists"},
                      CreateFailureCase{"FileInTheWay", "C:\\file", "File exists"},
                      CreateFailureCase{"ParentIsAFile", "C:\\file\\new", "Not a directory"}),
    testing::CaseName());

// ---------------------------------------------------------------------------
// Read-only files: ClearAttributes and DeleteFile

using ReadOnlyTest = PlatformTest;

TEST_F(ReadOnlyTest, DeleteIsRefusedUntilAttributesAreCleared) {
  const std::string path = "C:\\Backup.bak";
  WriteFile(path, "x");
  SetPermissions(path, kReadOnly);
  EXPECT_EQ(FailureText([&] { platform_.DeleteFile(path); }),
            "DeleteFile " + Native(path) + ": the file is read-only");
  EXPECT_TRUE(platform_.FileExists(path));

  platform_.ClearAttributes(path);
  platform_.DeleteFile(path);
  EXPECT_FALSE(fs::exists(Native(path)));
}

struct PermissionsCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const PermissionsCase& c, std::ostream* os) { *os << c.name; }
  Perms before;
  Perms afterClearing;
  bool deleteRefused;
};

class PermissionsTest : public PlatformTest, public ::testing::WithParamInterface<PermissionsCase> {
 protected:
  const std::string path_ = "C:\\file.bak";
};

TEST_P(PermissionsTest, ClearingAddsOnlyTheOwnersWrite) {
  WriteFile(path_, "x");
  SetPermissions(path_, GetParam().before);
  platform_.ClearAttributes(path_);
  EXPECT_EQ(Permissions(path_), GetParam().afterClearing);
}

TEST_P(PermissionsTest, DeleteIsRefusedOnlyWithoutAnyWritePermission) {
  WriteFile(path_, "x");
  SetPermissions(path_, GetParam().before);
  const std::string failure = FailureText([&] { platform_.DeleteFile(path_); });
  EXPECT_EQ(failure != "<no failure>", GetParam().deleteRefused) << failure;
  EXPECT_EQ(fs::exists(Native(path_)), GetParam().deleteRefused);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PermissionsTest,
    ::testing::Values(
        PermissionsCase{"ReadOnlyForAll", kReadOnly, kNormal, true},
        PermissionsCase{"OwnerReadOnly", Perms::owner_read, Perms::owner_read | Perms::owner_write,
                        true},
        PermissionsCase{"NoPermissionAtAll", Perms::none, Perms::owner_write, true},
        PermissionsCase{"ExecutableKeepsItsOtherBits",
                        Perms::owner_read | Perms::owner_exec | Perms::group_read |
                            Perms::group_exec | Perms::others_read | Perms::others_exec,
                        Perms::owner_all | Perms::group_read | Perms::group_exec |
                            Perms::others_read | Perms::others_exec,
                        true},
        PermissionsCase{"OthersReadOnly", Perms::others_read,
                        Perms::owner_write | Perms::others_read, true},
        PermissionsCase{"NormalFileStaysAsItIs", kNormal, kNormal, false},
        PermissionsCase{"GroupWriteOnlyIsNotReadOnly", Perms::owner_read | Perms::group_write,
                        Perms::owner_read | Perms::owner_write | Perms::group_write, false},
        PermissionsCase{"OthersWriteOnlyIsNotReadOnly", Perms::others_write,
                        Perms::owner_write | Perms::others_write, false}),
    testing::CaseName());

using DeleteFileTest = PlatformTest;

TEST_F(DeleteFileTest, DeletesAFile) {
  WriteFile("C:\\old.bak", "x");
  platform_.DeleteFile("C:\\old.bak");
  EXPECT_FALSE(fs::exists(Native("C:\\old.bak")));
}

TEST_F(DeleteFileTest, LinkIsDeletedItselfNotWhatItPointsTo) {
  WriteFile("C:\\target.bak", "x");
  SetPermissions("C:\\target.bak", kReadOnly);
  fs::create_symlink(Native("C:\\target.bak"), Native("C:\\link.bak"));
  platform_.DeleteFile("C:\\link.bak");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Native("C:\\link.bak"))));
  EXPECT_EQ(ReadFile("C:\\target.bak"), "x");
}

TEST_F(DeleteFileTest, FolderIsRefused) {
  fs::create_directory(Native("C:\\folder"));
  EXPECT_EQ(FailureText([&] { platform_.DeleteFile("C:\\folder"); }),
            "DeleteFile " + Native("C:\\folder") + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(Native("C:\\folder")));
}

TEST_F(DeleteFileTest, MissingFileIsAFailure) {
  EXPECT_EQ(FailureText([&] { platform_.DeleteFile("C:\\missing"); }),
            "DeleteFile " + Native("C:\\missing") + ": No such file or directory");
}

TEST_F(DeleteFileTest, ClearingAMissingFileIsAFailure) {
  EXPECT_EQ(FailureText([&] { platform_.ClearAttributes("C:\\missing"); }),
            "ClearAttributes " + Native("C:\\missing") + ": No such file or directory");
}

// ---------------------------------------------------------------------------
// FileLength

using FileLengthTest = PlatformTest;

TEST_F(FileLengthTest, LengthBeyondFourGibibytesIsExact) {
  constexpr std::uint64_t kLength = (std::uint64_t{5} << 30) + 3;
  WriteFile("C:\\big.zip", "");
  fs::resize_file(Native("C:\\big.zip"), kLength);  // sparse: costs no space
  EXPECT_EQ(platform_.FileLength("C:\\big.zip"), kLength);
}

TEST_F(FileLengthTest, EmptyFileIsZero) {
  WriteFile("C:\\empty", "");
  EXPECT_EQ(platform_.FileLength("C:\\empty"), 0u);
}

TEST_F(FileLengthTest, MissingFileOrFolderIsAFailure) {
  fs::create_directory(Native("C:\\folder"));
  EXPECT_EQ(FailureText([&] { platform_.FileLength("C:\\missing"); }),
            "FileLength " + Native("C:\\missing") + ": No such file or directory");
  EXPECT_EQ(FailureText([&] { platform_.FileLength("C:\\folder"); }),
            "FileLength " + Native("C:\\folder") + ": Is a directory");
}

// ---------------------------------------------------------------------------
// CopyFile

struct CopyCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }
  std::size_t size;
  Perms sourcePerms;
  bool targetThere;
};

class CopyFileTest : public PlatformTest, public ::testing::WithParamInterface<CopyCase> {
 protected:
  CopyFileTest() { fs::create_directories(Native("C:\\out")); }
};

TEST_P(CopyFileTest, TargetBecomesACopyWithTheSourcesPermissions) {
  const CopyCase& c = GetParam();
  const std::string content = VariedBytes(c.size);
  WriteFile("C:\\Sales.bak", content);
  SetPermissions("C:\\Sales.bak", c.sourcePerms);
  if (c.targetThere) WriteFile("C:\\out\\Sales.bak", VariedBytes(c.size + 100000) + "old");

  platform_.CopyFile("C:\\Sales.bak", "C:\\out\\Sales.bak");

  EXPECT_TRUE(ReadFile("C:\\out\\Sales.bak") == content) << "content differs";
  EXPECT_EQ(Permissions("C:\\out\\Sales.bak"), c.sourcePerms);
  // Nothing but the target in its folder: the temporary file is gone.
  EXPECT_EQ(Snapshot(Native("C:\\out")).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CopyFileTest,
    ::testing::Values(CopyCase{"NewTarget", 1000, kNormal, false},
                      CopyCase{"LongerTargetIsReplacedWhole", 3 * 1024 * 1024 + 17, kNormal, true},
                      CopyCase{"EmptySource", 0, kNormal, true},
                      CopyCase{"ReadOnlySourceGivesReadOnlyCopy", 70000, kReadOnly, false},
                      CopyCase{"OwnerOnlyPermissionsAreKept", 5,
                               Perms::owner_read | Perms::owner_write, true}),
    testing::CaseName());

using CopySpecialFileTest = PlatformTest;

// The kernel copy refuses a copy from another file system, and a procfs file
// reports size 0 although read() gives its text: the plain loop must copy it.
TEST_F(CopySpecialFileTest, FileOnAnotherFileSystemOfUnknownSizeIsCopiedWhole) {
  fs::create_directories(Native("C:\\out"));
  std::ifstream version("/proc/version", std::ios::binary);
  const std::string expected(std::istreambuf_iterator<char>(version), {});
  ASSERT_FALSE(expected.empty());
  platform_.CopyFile("/proc/version", "C:\\out\\version");
  EXPECT_EQ(ReadFile("C:\\out\\version"), expected);
}

struct CopyFailureCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const CopyFailureCase& c, std::ostream* os) { *os << c.name; }
  std::string source;
  std::string target;
  std::string failingPath;  // the path the failure names
  std::string callAndError;
};

class CopyFailureTest : public PlatformTest, public ::testing::WithParamInterface<CopyFailureCase> {
 protected:
  CopyFailureTest() {
    fs::create_directories(Native("C:\\out\\folder"));
    WriteFile("C:\\out\\folder\\inside", "inside");
    WriteFile("C:\\out\\Sales.bak", "old target");
    WriteFile("C:\\Sales.bak", "new content");
  }
};

TEST_P(CopyFailureTest, LeavesEverythingAsItWas) {
  const CopyFailureCase& c = GetParam();
  const auto before = Snapshot(driveRoot_);
  EXPECT_EQ(FailureText([&] { platform_.CopyFile(c.source, c.target); }),
            "CopyFile " + Native(c.failingPath) + ": " + c.callAndError);
  EXPECT_EQ(Snapshot(driveRoot_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CopyFailureTest,
    ::testing::Values(CopyFailureCase{"SourceMissing", "C:\\missing.bak", "C:\\out\\Sales.bak",
                                      "C:\\missing.bak", "open: No such file or directory"},
                      CopyFailureCase{"SourceIsAFolder", "C:\\out\\folder", "C:\\out\\Sales.bak",
                                      "C:\\out\\folder", "open: Is a directory"},
                      CopyFailureCase{"TargetFolderMissing", "C:\\Sales.bak",
                                      "C:\\nowhere\\Sales.bak", "C:\\nowhere\\Sales.bak",
                                      "mkstemp: No such file or directory"},
                      // Fails only at the last step, after the whole copy is written.
                      CopyFailureCase{"TargetIsAFolder", "C:\\Sales.bak", "C:\\out\\folder",
                                      "C:\\out\\folder", "rename: Is a directory"}),
    testing::CaseName());

// ---------------------------------------------------------------------------
// ReadLines

struct LinesCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
  std::vector<std::string> expected;
};

class ReadLinesTest : public PlatformTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ReadLinesTest, CutsTheFilesBytesIntoLines) {
  WriteFile("C:\\settings.txt", GetParam().text);
  EXPECT_EQ(platform_.ReadLines("C:\\settings.txt"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadLinesTest,
    ::testing::Values(
        LinesCase{"CrLf", "Server=db\r\nUser=sa\r\n", {"Server=db", "User=sa"}},
        LinesCase{"LoneCr", "Server=db\rUser=sa", {"Server=db", "User=sa"}},
        LinesCase{"LoneLfStaysInTheLine", "Server=db\nUser=sa\n", {"Server=db\nUser=sa\n"}},
        LinesCase{"EmptyFile", "", {}},
        LinesCase{"BytesAreTakenAsTheyAre",
                  "Dir=D:\\Grüße\r\n\xef\xbb\xbfKey=\xff\r\n",
                  {"Dir=D:\\Grüße", "\xef\xbb\xbfKey=\xff"}},
        LinesCase{"LongerThanOneRead", Letters(200000) + "\r\nlast", {Letters(200000), "last"}}),
    testing::CaseName());

using ReadLinesFailureTest = PlatformTest;

TEST_F(ReadLinesFailureTest, MissingFileOrFolderIsAFailure) {
  fs::create_directory(Native("C:\\folder"));
  EXPECT_EQ(FailureText([&] { platform_.ReadLines("C:\\missing.txt"); }),
            "ReadLines " + Native("C:\\missing.txt") + ": No such file or directory");
  EXPECT_EQ(FailureText([&] { platform_.ReadLines("C:\\folder"); }),
            "ReadLines " + Native("C:\\folder") + ": Is a directory");
}

// A named pipe that no one writes into would keep the run waiting for ever.
TEST_F(ReadLinesFailureTest, NamedPipeIsAFailureInsteadOfAWait) {
  ASSERT_EQ(::mkfifo(Native("C:\\settings.txt").c_str(), 0600), 0);
  EXPECT_EQ(FailureText([&] { platform_.ReadLines("C:\\settings.txt"); }),
            "ReadLines " + Native("C:\\settings.txt") + ": not a regular file");
}

using OpenForReadingTest = PlatformTest;

TEST_F(OpenForReadingTest, ReadsTheWholeFileInPieces) {
  const std::string content = Letters(300000) + std::string("\0\r\n", 3);
  WriteFile("C:\\archive.zip", content);
  std::unique_ptr<InputFile> file = platform_.OpenForReading("C:\\archive.zip");
  std::string read;
  char buffer[4096];
  for (std::size_t count; (count = file->Read(buffer, sizeof buffer)) != 0;)
    read.append(buffer, count);
  EXPECT_TRUE(read == content);
}

TEST_F(OpenForReadingTest, MissingFileOrFolderIsAFailure) {
  fs::create_directory(Native("C:\\folder"));
  EXPECT_EQ(FailureText([&] { platform_.OpenForReading("C:\\missing.zip"); }),
            "OpenForReading " + Native("C:\\missing.zip") + ": No such file or directory");
  EXPECT_EQ(FailureText([&] { platform_.OpenForReading("C:\\folder"); }),
            "OpenForReading " + Native("C:\\folder") + ": Is a directory");
}

// ---------------------------------------------------------------------------
// Texts with a NUL character, which the system would silently cut short

struct NulCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const NulCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(Platform&)> call;
};

class NulCharacterTest : public PlatformTest, public ::testing::WithParamInterface<NulCase> {};

TEST_P(NulCharacterTest, IsAFailureAndTouchesNothing) {
  WriteFile("C:\\a", "short name");
  const auto before = Snapshot(driveRoot_);
  const std::string failure = FailureText([&] { GetParam().call(platform_); });
  EXPECT_NE(failure.find("contains a NUL character"), std::string::npos) << failure;
  EXPECT_EQ(Snapshot(driveRoot_), before);
}

const std::string kNulPath("C:\\a\0b", 6);
const std::string kNul("x\0y", 3);

INSTANTIATE_TEST_SUITE_P(
    Operations, NulCharacterTest,
    ::testing::Values(NulCase{"FileExists", [](Platform& p) { p.FileExists(kNulPath); }},
                      NulCase{"DirectoryExists", [](Platform& p) { p.DirectoryExists(kNulPath); }},
                      NulCase{"CreateDirectory", [](Platform& p) { p.CreateDirectory(kNulPath); }},
                      NulCase{"ClearAttributes", [](Platform& p) { p.ClearAttributes(kNulPath); }},
                      NulCase{"DeleteFile", [](Platform& p) { p.DeleteFile(kNulPath); }},
                      NulCase{"FileLength", [](Platform& p) { p.FileLength(kNulPath); }},
                      NulCase{"CopyFileSource",
                              [](Platform& p) { p.CopyFile(kNulPath, "C:\\copy"); }},
                      NulCase{"CopyFileTarget", [](Platform& p) { p.CopyFile("C:\\a", kNulPath); }},
                      NulCase{"ReadLines", [](Platform& p) { p.ReadLines(kNulPath); }},
                      NulCase{"RunCommandProgram",
                              [](Platform& p) {
                                p.RunCommand(Command{kNul, {}, {}, {}}, true);
                              }},
                      NulCase{"RunCommandArgument",
                              [](Platform& p) {
                                p.RunCommand(Command{"sh", {"-c", "exit 0", kNul}, {}, {}}, true);
                              }},
                      NulCase{"RunCommandVariableName",
                              [](Platform& p) {
                                p.RunCommand(Command{"sh", {}, {{kNul, "v"}}, {}}, true);
                              }},
                      NulCase{"RunCommandVariableValue",
                              [](Platform& p) {
                                p.RunCommand(Command{"sh", {}, {{"NAME", kNul}}, {}}, true);
                              }}),
    testing::CaseName());

}  // namespace
}  // namespace backup
