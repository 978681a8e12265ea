#include <gtest/gtest.h>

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
#include "platform/win32_api.h"
// After windows.h, which it builds on.
#include <winioctl.h>

#include "platform/win32_error.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"
#include "tests/platform/win32_fixture.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::FailureText;
using testing::Letters;
using testing::VariedBytes;
using testing::Win32PlatformTest;

constexpr DWORD kHiddenSystemReadOnly =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

std::string Expected(const std::string& operation, const std::string& subject, DWORD error) {
  return operation + " " + subject + ": " + WindowsErrorText(error) + " (" + std::to_string(error) +
         ")";
}

// Every entry under `root`: folders marked, files by their length, a hash
// of their content and whether they are read-only. A failed operation must
// leave this exactly as it was.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = WideToUtf8(fs::relative(entry.path(), root).wstring());
    if (entry.is_directory()) {
      entries[name] = "<folder>";
      continue;
    }
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string content(std::istreambuf_iterator<char>(file), {});
    std::string summary = std::to_string(content.size()) + " bytes, hash " +
                          std::to_string(std::hash<std::string>{}(content));
    if ((::GetFileAttributesW(entry.path().c_str()) & FILE_ATTRIBUTE_READONLY) != 0) {
      summary += ", read-only";
    }
    entries[name] = summary;
  }
  return entries;
}

// ---------------------------------------------------------------------------
// FileExists and DirectoryExists

enum class Entry { kNothing, kFile, kFolder, kFileInFolder };

struct ExistenceCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const ExistenceCase& c, std::ostream* os) { *os << c.name; }
  Entry entry;
  DWORD attributes;   // set on the entry
  std::string asked;  // the path asked about, in the test's folder
  bool fileExists;
  bool directoryExists;
};

class ExistenceTest : public Win32PlatformTest,
                      public ::testing::WithParamInterface<ExistenceCase> {};

TEST_P(ExistenceTest, HiddenAndSystemEntriesAreNotThere) {
  const ExistenceCase& c = GetParam();
  switch (c.entry) {
    case Entry::kNothing:
      break;
    case Entry::kFile:
      WriteFile(PathOf("entry"), "x");
      break;
    case Entry::kFolder:
      MakeFolder(PathOf("entry"));
      break;
    case Entry::kFileInFolder:
      MakeFolder(PathOf("entry"));
      WriteFile(PathOf("entry\\file"), "x");
      break;
  }
  if (c.attributes != 0) SetAttributes(PathOf("entry"), c.attributes);
  EXPECT_EQ(platform_.FileExists(PathOf(c.asked)), c.fileExists);
  EXPECT_EQ(platform_.DirectoryExists(PathOf(c.asked)), c.directoryExists);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ExistenceTest,
    ::testing::Values(
        ExistenceCase{"Nothing", Entry::kNothing, 0, "entry", false, false},
        ExistenceCase{"FileIsAlsoADirectoryForThisCheck", Entry::kFile, 0, "entry", true, true},
        ExistenceCase{"ReadOnlyFileCounts", Entry::kFile, FILE_ATTRIBUTE_READONLY, "entry", true,
                      true},
        ExistenceCase{"HiddenFileIsNotThere", Entry::kFile, FILE_ATTRIBUTE_HIDDEN, "entry", false,
                      false},
        ExistenceCase{"SystemFileIsNotThere", Entry::kFile, FILE_ATTRIBUTE_SYSTEM, "entry", false,
                      false},
        ExistenceCase{"Folder", Entry::kFolder, 0, "entry", false, true},
        ExistenceCase{"FolderWithATrailingSeparator", Entry::kFolder, 0, "entry\\", false, true},
        ExistenceCase{"HiddenFolderIsNotThere", Entry::kFolder, FILE_ATTRIBUTE_HIDDEN, "entry",
                      false, false},
        ExistenceCase{"SystemFolderIsNotThere", Entry::kFolder, FILE_ATTRIBUTE_SYSTEM, "entry",
                      false, false},
        ExistenceCase{"StarIsNoPattern", Entry::kFileInFolder, 0, "entry\\*", false, false},
        ExistenceCase{"QuestionMarkIsNoPattern", Entry::kFileInFolder, 0, "entry\\fil?", false,
                      false},
        ExistenceCase{"StarMatchingAFolderIsNoPattern", Entry::kFolder, 0, "entr*", false, false}),
    testing::CaseName());

// ---------------------------------------------------------------------------
// CreateDirectory

using CreateDirectoryTest = Win32PlatformTest;

TEST_F(CreateDirectoryTest, CreatesTheFolder) {
  platform_.CreateDirectory(PathOf("Backup"));
  EXPECT_TRUE(fs::is_directory(Utf8ToWide(PathOf("Backup"))));
}

struct CreateFailureCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const CreateFailureCase& c, std::ostream* os) { *os << c.name; }
  std::string path;
  DWORD error;
};

class CreateDirectoryFailureTest : public Win32PlatformTest,
                                   public ::testing::WithParamInterface<CreateFailureCase> {};

TEST_P(CreateDirectoryFailureTest, IsAFailureAndCreatesNothing) {
  MakeFolder(PathOf("folder"));
  WriteFile(PathOf("file"), "x");
  const auto before = Snapshot(folder_.Path());
  const std::string path = PathOf(GetParam().path);
  EXPECT_EQ(FailureText([&] { platform_.CreateDirectory(path); }),
            Expected("CreateDirectory", path, GetParam().error));
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CreateDirectoryFailureTest,
    ::testing::Values(CreateFailureCase{"MissingParent", "missing\\new", ERROR_PATH_NOT_FOUND},
                      CreateFailureCase{"FolderAlreadyThere", "folder", ERROR_ALREADY_EXISTS},
                      CreateFailureCase{"FileInTheWay", "file", ERROR_ALREADY_EXISTS}),
    testing::CaseName());

// ---------------------------------------------------------------------------
// Attributes: ClearAttributes and DeleteFile

using AttributesTest = Win32PlatformTest;

TEST_F(AttributesTest, DeleteOfAReadOnlyFileIsRefusedUntilAttributesAreCleared) {
  const std::string path = PathOf("Sales.bak");
  WriteFile(path, "x");
  SetAttributes(path, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(FailureText([&] { platform_.DeleteFile(path); }),
            Expected("DeleteFile", path, ERROR_ACCESS_DENIED));
  EXPECT_TRUE(platform_.FileExists(path));

  platform_.ClearAttributes(path);
  platform_.DeleteFile(path);
  EXPECT_EQ(Attributes(path), INVALID_FILE_ATTRIBUTES);
}

TEST_F(AttributesTest, ClearingMakesAHiddenSystemReadOnlyFileANormalOne) {
  const std::string path = PathOf("Sales.bak");
  WriteFile(path, "x");
  SetAttributes(path, kHiddenSystemReadOnly);
  ASSERT_FALSE(platform_.FileExists(path));
  platform_.ClearAttributes(path);
  EXPECT_EQ(Attributes(path) & kHiddenSystemReadOnly, 0u);
  EXPECT_TRUE(platform_.FileExists(path));
  EXPECT_EQ(ReadFile(path), "x");
}

TEST_F(AttributesTest, ClearingAMissingFileIsAFailure) {
  const std::string path = PathOf("missing");
  EXPECT_EQ(FailureText([&] { platform_.ClearAttributes(path); }),
            Expected("ClearAttributes", path, ERROR_FILE_NOT_FOUND));
}

using DeleteFileTest = Win32PlatformTest;

TEST_F(DeleteFileTest, DeletesAFile) {
  WriteFile(PathOf("old.bak"), "x");
  platform_.DeleteFile(PathOf("old.bak"));
  EXPECT_EQ(Attributes(PathOf("old.bak")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DeleteFileTest, FolderIsRefused) {
  MakeFolder(PathOf("folder"));
  EXPECT_EQ(FailureText([&] { platform_.DeleteFile(PathOf("folder")); }),
            Expected("DeleteFile", PathOf("folder"), ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_directory(Utf8ToWide(PathOf("folder"))));
}

TEST_F(DeleteFileTest, MissingFileIsAFailure) {
  EXPECT_EQ(FailureText([&] { platform_.DeleteFile(PathOf("missing")); }),
            Expected("DeleteFile", PathOf("missing"), ERROR_FILE_NOT_FOUND));
}

// ---------------------------------------------------------------------------
// FileLength

using FileLengthTest = Win32PlatformTest;

TEST_F(FileLengthTest, LengthBeyondFourGibibytesIsExact) {
  constexpr std::int64_t kLength = (std::int64_t{5} << 30) + 3;
  const std::string path = PathOf("big.zip");
  {
    const UniqueHandle file(::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.IsOpen());
    // Sparse, so that it costs no space.
    DWORD returned = 0;
    if (!::DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned,
                           nullptr)) {
      GTEST_SKIP() << "the file system has no sparse files";
    }
    LARGE_INTEGER end{};
    end.QuadPart = kLength;
    ASSERT_TRUE(::SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file.Get()));
  }
  EXPECT_EQ(platform_.FileLength(path), static_cast<std::uint64_t>(kLength));
}

TEST_F(FileLengthTest, EmptyFileIsZero) {
  WriteFile(PathOf("empty"), "");
  EXPECT_EQ(platform_.FileLength(PathOf("empty")), 0u);
}

TEST_F(FileLengthTest, MissingFileOrFolderIsAFailure) {
  MakeFolder(PathOf("folder"));
  EXPECT_EQ(FailureText([&] { platform_.FileLength(PathOf("missing")); }),
            Expected("FileLength", PathOf("missing"), ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FailureText([&] { platform_.FileLength(PathOf("folder")); }),
            "FileLength " + PathOf("folder") + ": the path names a folder");
}

// ---------------------------------------------------------------------------
// CopyFile

struct CopyCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }
  std::size_t size;
  DWORD sourceAttributes;
  bool targetThere;
  bool copyReadOnly;
};

class CopyFileTest : public Win32PlatformTest, public ::testing::WithParamInterface<CopyCase> {
 protected:
  CopyFileTest() { MakeFolder(PathOf("out")); }
};

TEST_P(CopyFileTest, TargetBecomesACopyThatIsReadOnlyOnlyIfTheSourceIs) {
  const CopyCase& c = GetParam();
  const std::string content = VariedBytes(c.size);
  WriteFile(PathOf("Sales.bak"), content);
  if (c.targetThere) WriteFile(PathOf("out\\Sales.bak"), VariedBytes(c.size + 100000) + "old");
  if (c.sourceAttributes != 0) SetAttributes(PathOf("Sales.bak"), c.sourceAttributes);

  platform_.CopyFile(PathOf("Sales.bak"), PathOf("out\\Sales.bak"));

  EXPECT_TRUE(ReadFile(PathOf("out\\Sales.bak")) == content) << "content differs";
  const DWORD attributes = Attributes(PathOf("out\\Sales.bak"));
  EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, c.copyReadOnly);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
  // Nothing but the target in its folder: the temporary file is gone.
  EXPECT_EQ(Snapshot(Utf8ToWide(PathOf("out"))).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CopyFileTest,
    ::testing::Values(CopyCase{"NewTarget", 1000, 0, false, false},
                      CopyCase{"LongerTargetIsReplacedWhole", 3 * 1024 * 1024 + 17, 0, true, false},
                      CopyCase{"EmptySource", 0, 0, true, false},
                      CopyCase{"ReadOnlySourceGivesAReadOnlyCopy", 70000, FILE_ATTRIBUTE_READONLY,
                               true, true},
                      CopyCase{"HiddenSystemSourceGivesAVisibleCopy", 5,
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, false}),
    testing::CaseName());

struct CopyFailureCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const CopyFailureCase& c, std::ostream* os) { *os << c.name; }
  std::string source;
  std::string target;
  std::string failingPath;  // the path the failure names
  std::string call;
  DWORD error;
};

class CopyFailureTest : public Win32PlatformTest,
                        public ::testing::WithParamInterface<CopyFailureCase> {
 protected:
  CopyFailureTest() {
    MakeFolder(PathOf("out"));
    MakeFolder(PathOf("out\\folder"));
    WriteFile(PathOf("out\\folder\\inside"), "inside");
    WriteFile(PathOf("out\\Sales.bak"), "old target");
    WriteFile(PathOf("out\\ReadOnly.bak"), "old read-only target");
    SetAttributes(PathOf("out\\ReadOnly.bak"), FILE_ATTRIBUTE_READONLY);
    WriteFile(PathOf("Sales.bak"), VariedBytes(200000));
  }
};

TEST_P(CopyFailureTest, LeavesEverythingAsItWas) {
  const CopyFailureCase& c = GetParam();
  const auto before = Snapshot(folder_.Path());
  EXPECT_EQ(FailureText([&] { platform_.CopyFile(PathOf(c.source), PathOf(c.target)); }),
            Expected("CopyFile", PathOf(c.failingPath) + ": " + c.call, c.error));
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CopyFailureTest,
    ::testing::Values(CopyFailureCase{"SourceMissing", "missing.bak", "out\\Sales.bak",
                                      "missing.bak", "CreateFileW", ERROR_FILE_NOT_FOUND},
                      CopyFailureCase{"SourceIsAFolder", "out\\folder", "out\\Sales.bak",
                                      "out\\folder", "CreateFileW", ERROR_ACCESS_DENIED},
                      CopyFailureCase{"TargetFolderMissing", "Sales.bak", "nowhere\\Sales.bak",
                                      "nowhere\\Sales.bak", "CreateFileW", ERROR_PATH_NOT_FOUND},
                      // Fails only at the last step, after the whole copy is written.
                      CopyFailureCase{"TargetIsAFolder", "Sales.bak", "out\\folder", "out\\folder",
                                      "MoveFileExW", ERROR_ACCESS_DENIED}),
    testing::CaseName());

TEST_F(CopyFailureTest, ReadOnlyTargetIsNotReplaced) {
  const auto before = Snapshot(folder_.Path());
  EXPECT_EQ(
      FailureText([&] { platform_.CopyFile(PathOf("Sales.bak"), PathOf("out\\ReadOnly.bak")); }),
      "CopyFile " + PathOf("out\\ReadOnly.bak") + ": the target is read-only");
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

// ---------------------------------------------------------------------------
// ReadLines

struct LinesCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
  std::string text;
  std::vector<std::string> expected;
};

class ReadLinesTest : public Win32PlatformTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ReadLinesTest, CutsTheFilesTextIntoLines) {
  WriteFile(PathOf("settings.txt"), GetParam().text);
  EXPECT_EQ(platform_.ReadLines(PathOf("settings.txt")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadLinesTest,
    ::testing::Values(
        LinesCase{"CrLf", "Server=db\r\nUser=sa\r\n", {"Server=db", "User=sa"}},
        LinesCase{"LoneCr", "Server=db\rUser=sa", {"Server=db", "User=sa"}},
        LinesCase{"LoneLfStaysInTheLine", "Server=db\nUser=sa\n", {"Server=db\nUser=sa\n"}},
        LinesCase{"EmptyFile", "", {}},
        LinesCase{"LongerThanOneRead", Letters(200000) + "\r\nlast", {Letters(200000), "last"}}),
    testing::CaseName());

// Wine's default, and Western European Windows, read files in code page
// 1252; elsewhere the ANSI code page is another one.
TEST_F(ReadLinesTest, NonAsciiTextIsDecodedFromTheAnsiCodePage) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", not 1252";
  WriteFile(PathOf("settings.txt"),
            "LocalBackupDir=D:\\Sicherung f\xfcr Gr\xf6\xdf"
            "e\r\n"
            "zippassword=\x80\xe9\r\n");
  EXPECT_EQ(platform_.ReadLines(PathOf("settings.txt")),
            (std::vector<std::string>{"LocalBackupDir=D:\\Sicherung f\xc3\xbcr Gr\xc3\xb6\xc3\x9f"
                                      "e",
                                      "zippassword=\xe2\x82\xac\xc3\xa9"}));
}

TEST_F(ReadLinesTest, MissingFileOrFolderIsAFailure) {
  MakeFolder(PathOf("folder"));
  EXPECT_EQ(FailureText([&] { platform_.ReadLines(PathOf("missing.txt")); }),
            Expected("ReadLines", PathOf("missing.txt"), ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FailureText([&] { platform_.ReadLines(PathOf("folder")); }),
            Expected("ReadLines", PathOf("folder"), ERROR_ACCESS_DENIED));
}

// ---------------------------------------------------------------------------
// OpenForReading

using OpenForReadingTest = Win32PlatformTest;

TEST_F(OpenForReadingTest, ReadsTheWholeFileInPieces) {
  const std::string content = Letters(300000) + std::string("\0\r\n\x1a", 4);
  WriteFile(PathOf("archive.zip"), content);
  std::unique_ptr<InputFile> file = platform_.OpenForReading(PathOf("archive.zip"));
  std::string read;
  char buffer[4096];
  for (std::size_t count; (count = file->Read(buffer, sizeof buffer)) != 0;) {
    read.append(buffer, count);
  }
  EXPECT_TRUE(read == content);
}

TEST_F(OpenForReadingTest, MissingFileOrFolderIsAFailure) {
  MakeFolder(PathOf("folder"));
  EXPECT_EQ(FailureText([&] { platform_.OpenForReading(PathOf("missing.zip")); }),
            Expected("OpenForReading", PathOf("missing.zip"), ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FailureText([&] { platform_.OpenForReading(PathOf("folder")); }),
            Expected("OpenForReading", PathOf("folder"), ERROR_ACCESS_DENIED));
}

// ---------------------------------------------------------------------------
// Texts with a NUL character, which the system would silently cut short

struct NulCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const NulCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(Platform&, const std::string& path)> call;
};

class NulCharacterTest : public Win32PlatformTest, public ::testing::WithParamInterface<NulCase> {};

TEST_P(NulCharacterTest, IsAFailureAndTouchesNothing) {
  WriteFile(PathOf("a"), "short name");
  const auto before = Snapshot(folder_.Path());
  const std::string failure =
      FailureText([&] { GetParam().call(platform_, PathOf(std::string("a\0b", 3))); });
  EXPECT_NE(failure.find("contains a NUL character"), std::string::npos) << failure;
  EXPECT_EQ(Snapshot(folder_.Path()), before);
}

const std::string kNul("x\0y", 3);

INSTANTIATE_TEST_SUITE_P(Operations, NulCharacterTest,
                         ::testing::Values(NulCase{"FileExists",
                                                   [](Platform& p, const std::string& path) {
                                                     p.FileExists(path);
                                                   }},
                                           NulCase{"DirectoryExists",
                                                   [](Platform& p, const std::string& path) {
                                                     p.DirectoryExists(path);
                                                   }},
                                           NulCase{"CreateDirectory",
                                                   [](Platform& p, const std::string& path) {
                                                     p.CreateDirectory(path);
                                                   }},
                                           NulCase{"ClearAttributes",
                                                   [](Platform& p, const std::string& path) {
                                                     p.ClearAttributes(path);
                                                   }},
                                           NulCase{"DeleteFile",
                                                   [](Platform& p, const std::string& path) {
                                                     p.DeleteFile(path);
                                                   }},
                                           NulCase{"FileLength",
                                                   [](Platform& p, const std::string& path) {
                                                     p.FileLength(path);
                                                   }},
                                           NulCase{"CopyFileSource",
                                                   [](Platform& p, const std::string& path) {
                                                     p.CopyFile(path, path + "copy");
                                                   }},
                                           NulCase{"CopyFileTarget",
                                                   [](Platform& p, const std::string& path) {
                                                     p.CopyFile(path.substr(0, path.find('\0')),
                                                                path);
                                                   }},
                                           NulCase{
                                               "OpenForReading",
                                               [](Platform& p, const std::string& path) {
                                                 p.OpenForReading(path);
                                               }},
                                           NulCase{
                                               "ReadLines",
                                               [](Platform& p,
                                                  const std::string& path) { p.ReadLines(path); }},
                                           NulCase{"RunCommandProgram",
                                                   [](Platform& p, const std::string&) {
                                                     p.RunCommand(Command{kNul, {}, {}, {}}, true);
                                                   }},
                                           NulCase{"RunCommandArgument",
                                                   [](Platform& p, const std::string&) {
                                                     p.RunCommand(
                                                         Command{
                                                             "cmd", {"/c", "exit 0", kNul}, {}, {}},
                                                         true);
                                                   }},
                                           NulCase{"RunCommandVariableName",
                                                   [](Platform& p, const std::string&) {
                                                     p.RunCommand(
                                                         Command{"cmd", {}, {{kNul, "v"}}, {}},
                                                         true);
                                                   }},
                                           NulCase{"RunCommandVariableValue",
                                                   [](Platform& p, const std::string&) {
                                                     p.RunCommand(
                                                         Command{"cmd", {}, {{"NAME", kNul}}, {}},
                                                         true);
                                                   }}),
                         testing::CaseName());

}  // namespace
}  // namespace backup
