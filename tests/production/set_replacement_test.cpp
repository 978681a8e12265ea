#include "production/set_replacement.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "production/volume_set.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::FakePlatform;

constexpr const char* kZip = "D:\\Backup\\Sales_Mon.zip";

// The path of file `index` of a set of `count` files: the volumes in order,
// the .zip last.
std::string SetFile(int count, int index) {
  return index + 1 < count ? VolumePath(kZip, index + 1) : std::string(kZip);
}

// What the backup folder holds, by path.
std::map<std::string, std::string> Folder(const FakePlatform& platform) {
  std::map<std::string, std::string> held;
  for (const auto& [path, file] : platform.files) {
    if (!file.isDirectory) held[path] = file.content;
  }
  return held;
}

class SetReplacementTest : public ::testing::Test {
 protected:
  SetReplacementTest() { platform.AddDirectory("D:\\Backup"); }

  // Last week's set of `count` files, each with content of its own.
  void AddLastWeeks(int count) {
    for (int i = 0; i < count; ++i)
      platform.AddFile(SetFile(count, i), "last week's " + SetFile(count, i));
    lastWeeks = Folder(platform);
  }

  // A new set of `count` finished temporaries, as the archive writer leaves
  // them.
  void WriteNew(int count) {
    for (int i = 0; i < count; ++i) {
      files.push_back(platform.CreateTemporaryBeside(kZip));
      const std::string content = "new " + SetFile(count, i);
      files.back()->Write(content.data(), content.size());
      files.back()->Finish();
    }
  }

  // Runs the replacement as the stage does: a failure is given up with the
  // new files' owners.
  std::string Replace() {
    std::string failure;
    try {
      ReplaceArchiveSet(platform, files, kZip);
    } catch (const Failure& error) {
      failure = error.what();
    }
    files.clear();
    return failure;
  }

  FakePlatform platform;
  std::vector<std::unique_ptr<OutputFile>> files;
  std::map<std::string, std::string> lastWeeks;
};

struct SwapCase {
  std::string name;
  int newFiles = 1;
  int oldFiles = 1;
  // Which rename fails: the move aside of last week's file `failAside`, or
  // the placing of new file `failPlacing`; -1 for none.
  int failAside = -1;
  int failPlacing = -1;
};

// Every size pairing, with a failing rename at each position of both steps.
std::vector<SwapCase> SwapCases() {
  struct Pairing {
    const char* name;
    int newFiles;
    int oldFiles;
  };
  const Pairing pairings[] = {{"SingleOverSingle", 1, 1},
                              {"SingleOverFourVolumes", 1, 4},
                              {"ThreeVolumesOverTwo", 3, 2},
                              {"ThreeVolumesOverFour", 3, 4}};
  std::vector<SwapCase> cases;
  for (const Pairing& p : pairings) {
    // Last week's set is moved aside .zip first, then its volumes in order.
    for (int i = 0; i < p.oldFiles; ++i) {
      cases.push_back({std::string(p.name) + "_AsideFailsAt" + std::to_string(i), p.newFiles,
                       p.oldFiles, i, -1});
    }
    for (int i = 0; i < p.newFiles; ++i) {
      cases.push_back({std::string(p.name) + "_PlacingFailsAt" + std::to_string(i), p.newFiles,
                       p.oldFiles, -1, i});
    }
  }
  return cases;
}

// The path of last week's file `index` in the order it is moved aside: the
// .zip first, then the volumes from .z01 on.
std::string AsidePath(int index) {
  return index == 0 ? std::string(kZip) : VolumePath(kZip, index);
}

class SetSwapFaultTest : public SetReplacementTest,
                         public ::testing::WithParamInterface<SwapCase> {};

// Whichever rename fails, the folder holds exactly last week's files, byte
// for byte, and no temporary.
TEST_P(SetSwapFaultTest, LastWeeksSetStaysWhole) {
  const SwapCase& c = GetParam();
  AddLastWeeks(c.oldFiles);
  WriteNew(c.newFiles);
  if (c.failAside >= 0) {
    platform.FailOn("MoveAside", AsidePath(c.failAside), "MoveAside: Access is denied.");
  } else {
    platform.FailOn("RenameOver", SetFile(c.newFiles, c.failPlacing),
                    "RenameOver: Access is denied.");
  }
  EXPECT_NE(Replace(), "");
  EXPECT_EQ(Folder(platform), lastWeeks);
}

INSTANTIATE_TEST_SUITE_P(Faults, SetSwapFaultTest, ::testing::ValuesIn(SwapCases()),
                         testing::CaseName());

TEST_F(SetReplacementTest, NewSetReplacesEveryFileOfLastWeeksWhateverTheirCounts) {
  for (const auto& [newFiles, oldFiles] : {std::pair{1, 1}, {1, 4}, {3, 2}, {3, 4}, {3, 0}}) {
    platform.files.clear();
    platform.AddDirectory("D:\\Backup");
    AddLastWeeks(oldFiles);
    WriteNew(newFiles);
    EXPECT_EQ(Replace(), "");
    std::map<std::string, std::string> expected;
    for (int i = 0; i < newFiles; ++i)
      expected[SetFile(newFiles, i)] = "new " + SetFile(newFiles, i);
    EXPECT_EQ(Folder(platform), expected) << newFiles << " over " << oldFiles;
  }
}

// Last week's files are all aside before the first new one is placed, the
// .zip is placed last, and last week's are removed only after it.
TEST_F(SetReplacementTest, EveryOldFileIsAsideBeforeANewOneIsPlacedAndRemovedAfterTheZip) {
  AddLastWeeks(2);
  WriteNew(3);
  ASSERT_EQ(Replace(), "");
  const std::vector<std::string> steps = platform.JournalOf("");
  std::vector<std::string> kinds;
  for (const std::string& line : steps) {
    const std::string kind = line.substr(0, line.find(' '));
    if (kind == "MoveAside" || kind == "RenameOver" || kind == "Remove") {
      kinds.push_back(kind +
                      (line.find(kZip) == line.size() - std::string(kZip).size() ? " zip" : ""));
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"MoveAside", "MoveAside", "RenameOver", "RenameOver",
                                             "RenameOver zip", "Remove", "Remove"}));
}

// An old file that cannot be removed once the new set is in place is no
// failure: it stays under its temporary name, and the next run's cleaning
// removes it.
TEST_F(SetReplacementTest, OldFileThatCannotBeRemovedIsLeftForTheNextCleaning) {
  AddLastWeeks(1);
  WriteNew(1);
  platform.FailOn("Remove", "D:\\Backup\\~backup-copy-0000000000000002.tmp",
                  "Remove: Access is denied.");
  EXPECT_EQ(Replace(), "");
  EXPECT_EQ(platform.files.count("D:\\Backup\\~backup-copy-0000000000000002.tmp"), 1u);
  platform.RemoveLeftTemporaries("D:\\Backup\\");
  EXPECT_EQ(Folder(platform),
            (std::map<std::string, std::string>{{kZip, "new " + std::string(kZip)}}));
}

}  // namespace
}  // namespace backup
