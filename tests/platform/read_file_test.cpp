#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/platform_fixture.h"
#include "tests/support/case_name.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace backup {
namespace {

using testing::ExpectedFailure;
using testing::FailureText;
using testing::Letters;
using testing::PlatformTest;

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

// Non-ASCII text is decoded from the system's ANSI code page: UTF-8 on
// POSIX, where the bytes are taken as they are; on Windows that of the
// system (1252 in wine's default and Western European Windows).
TEST_F(ReadLinesTest, NonAsciiTextIsDecodedFromTheAnsiCodePage) {
#ifdef _WIN32
  if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", not 1252";
  const std::string text =
      "LocalBackupDir=D:\\Sicherung f\xfcr Gr\xf6\xdf"
      "e\r\nzippassword=\x80\xe9\r\n";
  const std::vector<std::string> expected = {
      "LocalBackupDir=D:\\Sicherung f\xc3\xbcr Gr\xc3\xb6\xc3\x9f"
      "e",
      "zippassword=\xe2\x82\xac\xc3\xa9"};
#else
  const std::string text =
      "Dir=D:\\Gr\xc3\xbc\xc3\x9f"
      "e\r\n\xef\xbb\xbfKey=\xff\r\n";
  const std::vector<std::string> expected = {
      "Dir=D:\\Gr\xc3\xbc\xc3\x9f"
      "e",
      "\xef\xbb\xbfKey=\xff"};
#endif
  WriteFile(PathOf("settings.txt"), text);
  EXPECT_EQ(platform_.ReadLines(PathOf("settings.txt")), expected);
}

#ifndef _WIN32
// A named pipe that no one writes into would keep the run waiting for ever.
TEST_F(ReadLinesTest, NamedPipeIsAFailureInsteadOfAWait) {
  const std::string path = PathOf("settings.txt");
  ASSERT_EQ(::mkfifo(Native(path).c_str(), 0600), 0);
  EXPECT_EQ(FailureText([&] { platform_.ReadLines(path); }),
            "ReadLines " + Native(path) + ": not a regular file");
}
#endif

// ---------------------------------------------------------------------------
// OpenForReading

using OpenForReadingTest = PlatformTest;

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

// A part of a file is read from its offset, in either direction from where
// reading stands, so that a request's body can be read again for a retry.
TEST_F(OpenForReadingTest, SeekToPlacesTheNextRead) {
  const std::string content = Letters(300000);
  WriteFile(PathOf("archive.zip"), content);
  std::unique_ptr<InputFile> file = platform_.OpenForReading(PathOf("archive.zip"));
  const auto readAt = [&](std::uint64_t offset, std::size_t size) {
    file->SeekTo(offset);
    std::string read(size, '\0');
    std::size_t total = 0;
    for (std::size_t count;
         total < size && (count = file->Read(&read[total], size - total)) != 0;) {
      total += count;
    }
    read.resize(total);
    return read;
  };
  EXPECT_EQ(readAt(200001, 7), content.substr(200001, 7)) << "forward";
  EXPECT_EQ(readAt(3, 70000), content.substr(3, 70000)) << "back again";
  EXPECT_EQ(readAt(299998, 10), content.substr(299998)) << "up to the end";
  EXPECT_EQ(readAt(300000, 10), "") << "at the end";
  EXPECT_EQ(readAt(5000000000ull, 10), "") << "beyond 4 GiB, past the end";
  EXPECT_EQ(readAt(0, 5), content.substr(0, 5)) << "the start after the end";
}

// A folder is no file to read, although POSIX would open one.
TEST_F(OpenForReadingTest, FolderIsAFailure) {
  MakeFolder(PathOf("folder"));
  const std::string folder = PathOf("folder");
  constexpr SystemErrorCode kError = POSIX_OR_WIN32(EISDIR, ERROR_ACCESS_DENIED);
  EXPECT_EQ(FailureText([&] { platform_.ReadLines(folder); }),
            ExpectedFailure("ReadLines", Native(folder), "", kError));
  EXPECT_EQ(FailureText([&] { platform_.OpenForReading(folder); }),
            ExpectedFailure("OpenForReading", Native(folder), "", kError));
}

// ---------------------------------------------------------------------------
// Texts with a NUL character, which the system would silently cut short

struct NulCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const NulCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(Platform&, const std::string& path)> call;
};

class NulCharacterTest : public PlatformTest, public ::testing::WithParamInterface<NulCase> {};

TEST_P(NulCharacterTest, IsAFailureAndTouchesNothing) {
  WriteFile(PathOf("a"), "short name");
  const auto before = Snapshot();
  const std::string failure =
      FailureText([&] { GetParam().call(platform_, PathOf(std::string("a\0b", 3))); });
  EXPECT_NE(failure.find("contains a NUL character"), std::string::npos) << failure;
  EXPECT_EQ(Snapshot(), before);
}

const std::string kNul("x\0y", 3);
const std::string kShell = POSIX_OR_WIN32("sh", "cmd");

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
                                                     p.RunCommand(Command{kShell,
                                                                          {"-c", "exit 0", kNul},
                                                                          {},
                                                                          {}},
                                                                  true);
                                                   }},
                                           NulCase{"RunCommandVariableName",
                                                   [](Platform& p, const std::string&) {
                                                     p.RunCommand(
                                                         Command{kShell, {}, {{kNul, "v"}}, {}},
                                                         true);
                                                   }},
                                           NulCase{"RunCommandVariableValue",
                                                   [](Platform& p, const std::string&) {
                                                     p.RunCommand(
                                                         Command{kShell, {}, {{"NAME", kNul}}, {}},
                                                         true);
                                                   }}),
                         testing::CaseName());

}  // namespace
}  // namespace backup
