/*
 * Checks FindProgramOnSearchPath against real files, one search path per case. The fixture builds
 * the same tree for each case and makes its root the current folder, so a search that wrongly
 * looks there has a file to find. The search path and the expected result both pass through
 * Expand, as the folder's place is known only at run time.
 */
#include "platform/win32_program_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/test_folders.h"

namespace backup {
namespace {

namespace fs = std::filesystem;

struct SearchCase {
  std::string name;
  // Shown for a failing case instead of its texts.
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
  std::wstring program;
  // "{folder}" stands for the test's folder.
  std::wstring searchPath;
  std::wstring expectedPath;  // empty: not found
};

// A folder holding "tool.exe" in every form a search meets: in two folders,
// a folder of that name, a script of the bare name, and the program right in
// the current folder and in a relative "rel" folder, which must never be
// found.
class FindProgramOnSearchPathTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  // current_ is declared after folder_, so the folder exists when it is built and is still there
  // when it is destroyed.
  FindProgramOnSearchPathTest() : current_(folder_.Path()) {
    const fs::path root = folder_.Path();
    MakeFile(root / "first" / "tool.exe");
    MakeFile(root / "second" / "tool.exe");
    MakeFile(root / "with space" / "tool.exe");
    MakeFile(root / "script" / "tool.cmd");
    MakeFile(root / "bare" / "tool");
    // A folder, not a file: a check for mere existence would take it.
    fs::create_directories(root / "dir" / "tool.exe");
    MakeFile(root / "tool.exe");
    MakeFile(root / "rel" / "tool.exe");
  }

  // Makes the missing parents first, since ofstream creates no folders. Two bytes are enough
  // because nothing here runs the files.
  static void MakeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "MZ";
  }

  // Each round searches from the start, so "{folder}\first;{folder}\second" takes two
  // replacements. The loop ends only if the folder's own path does not hold the token.
  std::wstring Expand(std::wstring text) const {
    const std::wstring token = L"{folder}";
    for (std::size_t at = text.find(token); at != std::wstring::npos; at = text.find(token)) {
      text.replace(at, token.size(), folder_.Path().wstring());
    }
    return text;
  }

  testing::TempFolder folder_;
  testing::CurrentFolder current_;
};

// An empty expectedPath holds no token and stays empty, so a search that finds nothing must return
// an empty path.
TEST_P(FindProgramOnSearchPathTest, FindsTheRightFileOrNothing) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(FindProgramOnSearchPath(c.program, Expand(c.searchPath)), Expand(c.expectedPath));
}

// The entries "." and "rel" would lead to a tool.exe if they were followed from the current
// folder. "\rel" counts as relative too, as it names no drive.
INSTANTIATE_TEST_SUITE_P(
    SearchPaths, FindProgramOnSearchPathTest,
    ::testing::Values(SearchCase{"FirstFolderHoldingItWins", L"tool",
                                 L"{folder}\\first;{folder}\\second", L"{folder}\\first\\tool.exe"},
                      SearchCase{"NameWithItsExtensionIsTakenAsItIs", L"tool.exe",
                                 L"{folder}\\second", L"{folder}\\second\\tool.exe"},
                      SearchCase{"ExeIsAddedToABareNameEvenWhenTheBareFileIsThere", L"tool",
                                 L"{folder}\\bare;{folder}\\second", L"{folder}\\second\\tool.exe"},
                      SearchCase{"ScriptsAreNotPrograms", L"tool", L"{folder}\\script", L""},
                      SearchCase{"EmptyEntriesAreSkippedNotTakenAsTheCurrentFolder", L"tool",
                                 L";;{folder}\\second;", L"{folder}\\second\\tool.exe"},
                      SearchCase{"EmptyPathFindsNothingEvenInTheCurrentFolder", L"tool", L"", L""},
                      SearchCase{"RelativeEntriesAreSkipped", L"tool", L".;rel;.\\rel;\\rel", L""},
                      SearchCase{"QuotedEntryIsUnquoted", L"tool", L"\"{folder}\\with space\"",
                                 L"{folder}\\with space\\tool.exe"},
                      SearchCase{"MissingFolderIsPassedOver", L"tool",
                                 L"{folder}\\none;{folder}\\second", L"{folder}\\second\\tool.exe"},
                      SearchCase{"FolderOfThatNameIsPassedOver", L"tool",
                                 L"{folder}\\dir;{folder}\\first", L"{folder}\\first\\tool.exe"},
                      SearchCase{"TrailingSeparatorIsNotDoubled", L"tool", L"{folder}\\first\\",
                                 L"{folder}\\first\\tool.exe"}),
    testing::CaseName());

}  // namespace
}  // namespace backup
