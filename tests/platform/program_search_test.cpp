#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/platform/run_command_fixture.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedFailure;
using testing::FailureText;
using testing::ProgramFile;
using testing::RunCommandTest;
using testing::ScopedVariable;

// ---------------------------------------------------------------------------
// FindProgramOnSearchPath

struct SearchCase {
  std::string name;
  // Shown for a failing case instead of its texts.
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
  std::string program;
  // "{folder}" stands for the test's folder, ";" for the system's list
  // separator and "/" for its path separator; "{tool}" for the file of the
  // program found.
  std::string searchPath;
  std::string expectedPath;  // empty: not found
  SystemErrorCode expectedError;
};

constexpr SystemErrorCode kNotFound = POSIX_OR_WIN32(ENOENT, ERROR_FILE_NOT_FOUND);

// A folder holding "tool" in every form a search meets: in two folders, a
// folder of that name, and the program right in the current folder and in
// a relative "rel" folder, which must never be found; on POSIX a file that
// may not be executed, on Windows a script of the name and a bare file.
class FindProgramOnSearchPathTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  FindProgramOnSearchPathTest() : current_(folder_.Path()) {
    const fs::path root = folder_.Path();
    const std::string tool = ProgramFile("tool");
    MakeTool(root / "first" / tool, fs::perms::owner_all | fs::perms::group_read);
    MakeTool(root / "second" / tool, fs::perms::owner_all);
    MakeTool(root / "with space" / tool, fs::perms::owner_all);
    fs::create_directories(root / "dir" / tool);
    MakeTool(root / tool, fs::perms::owner_all);
    MakeTool(root / "rel" / tool, fs::perms::owner_all);
    MakeTool(root / "noexec" / "tool", fs::perms::owner_read | fs::perms::owner_write);
    MakeTool(root / "script" / "tool.cmd", fs::perms::owner_all);
    MakeTool(root / "bare" / "tool", fs::perms::owner_all);
  }

  static void MakeTool(const fs::path& path, fs::perms perms) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << POSIX_OR_WIN32("#!/bin/sh\n", "MZ");
    fs::permissions(path, perms, fs::perm_options::replace);
  }

  std::string Expand(const std::string& text) const {
    std::string expanded;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 8, "{folder}") == 0) {
        expanded += folder_.Path().string();
        i += 7;
      } else if (text.compare(i, 6, "{tool}") == 0) {
        expanded += ProgramFile("tool");
        i += 5;
      } else if (text[i] == ';') {
        expanded += POSIX_OR_WIN32(':', ';');
      } else if (text[i] == '/') {
        expanded += POSIX_OR_WIN32('/', '\\');
      } else {
        expanded += text[i];
      }
    }
    return expanded;
  }

  testing::TempFolder folder_;
  testing::CurrentFolder current_;
};

TEST_P(FindProgramOnSearchPathTest, FindsTheRightFileOrSaysWhyNot) {
  const SearchCase& c = GetParam();
  const ProgramSearch found = FindProgramOnSearchPath(c.program, Expand(c.searchPath));
  EXPECT_EQ(found.path, Expand(c.expectedPath));
  EXPECT_EQ(found.error, c.expectedError);
}

const SearchCase kSearchPaths[] = {
    SearchCase{"FirstFolderHoldingItWins", "tool", "{folder}/first;{folder}/second",
               "{folder}/first/{tool}", 0},
    SearchCase{"EmptyEntriesAreSkippedNotTakenAsTheCurrentFolder", "tool", ";;{folder}/second;",
               "{folder}/second/{tool}", 0},
    SearchCase{"EmptyPathFindsNothingEvenInTheCurrentFolder", "tool", "", "", kNotFound},
    SearchCase{"RelativeEntriesAreSkipped", "tool", ".;rel;./rel", "", kNotFound},
    SearchCase{"MissingFolderIsPassedOver", "tool", "{folder}/none;{folder}/second",
               "{folder}/second/{tool}", 0},
    SearchCase{"FolderOfThatNameIsPassedOver", "tool", "{folder}/dir;{folder}/first",
               "{folder}/first/{tool}", 0},
    SearchCase{"TrailingSeparatorIsNotDoubled", "tool", "{folder}/first/", "{folder}/first/{tool}",
               0},
#ifdef _WIN32
    SearchCase{"NameWithItsExtensionIsTakenAsItIs", "tool.exe", "{folder}/second",
               "{folder}/second/tool.exe", 0},
    SearchCase{"ExeIsAddedToABareNameEvenWhenTheBareFileIsThere", "tool",
               "{folder}/bare;{folder}/second", "{folder}/second/tool.exe", 0},
    SearchCase{"ScriptsAreNotPrograms", "tool", "{folder}/script", "", kNotFound},
    SearchCase{"TopFolderOfTheCurrentDriveIsRelative", "tool", "/rel", "", kNotFound},
    SearchCase{"QuotedEntryIsUnquoted", "tool", "\"{folder}/with space\"",
               "{folder}/with space/tool.exe", 0}
#else
    SearchCase{"NonExecutableFileIsPassedOver", "tool", "{folder}/noexec;{folder}/second",
               "{folder}/second/tool", 0},
    SearchCase{"OnlyANonExecutableFileIsPermissionDenied", "tool", "{folder}/noexec", "", EACCES}
#endif
};

INSTANTIATE_TEST_SUITE_P(SearchPaths, FindProgramOnSearchPathTest,
                         ::testing::ValuesIn(kSearchPaths), testing::CaseName());

// ---------------------------------------------------------------------------
// Programs that cannot be started

struct StartFailureCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }
  std::string program;
  bool inFolder;  // a path in the test's folder rather than a bare name
  SystemErrorCode error;
};

class StartFailureTest : public RunCommandTest,
                         public ::testing::WithParamInterface<StartFailureCase> {
 protected:
  StartFailureTest() {
    MakeFolder(PathOf("tools"));
    WriteFile(PathOf(POSIX_OR_WIN32("tools\\data.txt", "tools\\data.exe")), "not a program");
  }
  std::string Program() const {
    return GetParam().inFolder ? PathOf(GetParam().program) : GetParam().program;
  }
};

// A bare name's failure names every folder of the PATH it searched, in the
// order searched; a path's failure only the path.
TEST_P(StartFailureTest, IsAFailureNamingTheProgramAndTheError) {
  const std::string program = Program();
  const std::string tools = Native(PathOf("tools"));
  const std::string searchPath = tools + POSIX_OR_WIN32(":/nowhere", ";C:\\Nowhere");
  const ScopedVariable path("PATH", searchPath);
  for (const bool wait : {true, false}) {
    EXPECT_EQ(FailureText([&] {
                platform_.RunCommand(Command{program, {}, {}, {}}, wait);
              }),
              ExpectedFailure("RunCommand", program,
                              GetParam().inFolder ? "" : "searched PATH (" + searchPath + ")",
                              GetParam().error))
        << "wait " << wait;
  }
}

TEST_F(RunCommandTest, BareNameOnAnEmptyPathSaysThePathIsEmpty) {
  const ScopedVariable path("PATH", "");
  EXPECT_EQ(
      FailureText([&] {
        platform_.RunCommand(Command{"backup-no-such-program", {}, {}, {}}, true);
      }),
      ExpectedFailure("RunCommand", "backup-no-such-program", "searched an empty PATH", kNotFound));
}

const StartFailureCase kPrograms[] = {
    StartFailureCase{"BareNameNotOnTheSearchPath", "backup-no-such-program", false, kNotFound},
    StartFailureCase{"MissingFile", "tools\\missing.exe", true, kNotFound},
#ifdef _WIN32
    StartFailureCase{"MissingFolder", "none\\missing.exe", true, ERROR_PATH_NOT_FOUND},
    StartFailureCase{"PathGetsNoExtension", "tools\\data", true, ERROR_FILE_NOT_FOUND},
    StartFailureCase{"FileThatIsNoProgram", "tools\\data.exe", true, ERROR_BAD_EXE_FORMAT}
#else
    StartFailureCase{"FileWithoutExecutePermission", "tools\\data.txt", true, EACCES},
    StartFailureCase{"Folder", "tools", true, EACCES}
#endif
};

INSTANTIATE_TEST_SUITE_P(Programs, StartFailureTest, ::testing::ValuesIn(kPrograms),
                         testing::CaseName());

TEST_F(RunCommandTest, BareNameIsNeverTakenFromTheCurrentFolder) {
  const std::string name = "backup-child-in-current-folder";
  CopyOf(SelfPath(), PathOf(ProgramFile(name)));
  const testing::CurrentFolder current(Folder());
  EXPECT_EQ(FailureText([&] {
              platform_.RunCommand(Command{name, {}, {}, {}}, true);
            }),
            ExpectedFailure("RunCommand", name, "searched PATH (" + ProcessSearchPath() + ")",
                            kNotFound));
}

#ifdef _WIN32
TEST_F(RunCommandTest, ProgramNameWithAQuoteIsAFailure) {
  EXPECT_EQ(FailureText([&] {
              platform_.RunCommand(Command{"a\"b", {}, {}, {}}, true);
            }),
            "RunCommand a\"b: the program name contains a double quote, which no file name can");
}
#endif

}  // namespace
}  // namespace backup
