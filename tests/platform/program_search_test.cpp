#include "platform/posix_program_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/platform/platform_fixture.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

namespace fs = std::filesystem;

struct SearchCase {
  std::string name;
  // Shown for a failing case instead of its bytes.
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
  // "{folder}" stands for the test's folder.
  std::string searchPath;
  std::string expectedPath;  // empty: not found
  int expectedError;
};

// A folder holding "tool" in every form a search meets: executable in two
// folders, not executable, a folder of that name, and executable right in
// the current folder and in a relative "rel" folder, which must never be
// found.
class FindProgramOnPathTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  FindProgramOnPathTest() : current_(folder_.Path()) {
    const fs::path root = folder_.Path();
    MakeTool(root / "first", fs::perms::owner_all | fs::perms::group_read);
    MakeTool(root / "second", fs::perms::owner_all);
    MakeTool(root / "noexec", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(root / "dir" / "tool");
    MakeTool(root, fs::perms::owner_all);
    MakeTool(root / "rel", fs::perms::owner_all);
  }

  static void MakeTool(const fs::path& folder, fs::perms perms) {
    fs::create_directories(folder);
    std::ofstream(folder / "tool") << "#!/bin/sh\n";
    fs::permissions(folder / "tool", perms, fs::perm_options::replace);
  }

  std::string Expand(std::string text) const {
    const std::string token = "{folder}";
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token)) {
      text.replace(at, token.size(), folder_.Path().string());
    }
    return text;
  }

  testing::TempFolder folder_;
  testing::CurrentFolder current_;
};

TEST_P(FindProgramOnPathTest, FindsTheRightFileOrSaysWhyNot) {
  const SearchCase& c = GetParam();
  const ProgramSearch found = FindProgramOnPath("tool", Expand(c.searchPath));
  EXPECT_EQ(found.path, Expand(c.expectedPath));
  EXPECT_EQ(found.error, c.expectedError);
}

INSTANTIATE_TEST_SUITE_P(
    SearchPaths, FindProgramOnPathTest,
    ::testing::Values(
        SearchCase{"FirstFolderHoldingItWins", "{folder}/first:{folder}/second",
                   "{folder}/first/tool", 0},
        SearchCase{"EmptyEntriesAreSkippedNotTakenAsTheCurrentFolder",
                   "::{folder}/second:", "{folder}/second/tool", 0},
        SearchCase{"EmptyPathFindsNothingEvenInTheCurrentFolder", "", "", ENOENT},
        SearchCase{"RelativeEntriesAreSkipped", ".:rel:./rel", "", ENOENT},
        SearchCase{"MissingFolderIsPassedOver", "{folder}/none:{folder}/second",
                   "{folder}/second/tool", 0},
        SearchCase{"NonExecutableFileIsPassedOver", "{folder}/noexec:{folder}/second",
                   "{folder}/second/tool", 0},
        SearchCase{"OnlyANonExecutableFileIsPermissionDenied", "{folder}/noexec", "", EACCES},
        SearchCase{"FolderOfThatNameIsPassedOver", "{folder}/dir:{folder}/first",
                   "{folder}/first/tool", 0},
        SearchCase{"TrailingSlashIsNotDoubled", "{folder}/first/", "{folder}/first/tool", 0}),
    testing::CaseName());

}  // namespace
}  // namespace backup
