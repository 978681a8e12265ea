#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/temporary_name.h"
#include "tests/platform/platform_fixture.h"

namespace backup {
namespace {

using testing::PlatformTest;

class OutputFileTest : public PlatformTest {
 protected:
  OutputFileTest() { MakeFolder(PathOf("out")); }

  std::string Out(const std::string& name) { return PathOf("out\\" + name); }
  // The names in the folder of the target, but the target's.
  std::vector<std::string> Temporaries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(PathOf("out")))) {
      const std::string name = entry.path().filename().string();
      if (name != "Sales.zip") names.push_back(name);
    }
    return names;
  }

  const std::string target_ = PathOf("out\\Sales.zip");
};

// Written under a temporary name of the copy's form beside the target, read
// back under it, then renamed over last week's file in one step.
TEST_F(OutputFileTest, FinishedFileReadsBackAndReplacesTheTarget) {
  WriteFile(target_, "last week's archive");
  std::unique_ptr<OutputFile> file = platform_.CreateTemporaryBeside(target_);
  const std::string temporary = file->TemporaryPath();
  const std::string name = temporary.substr(temporary.rfind('\\') + 1);
  EXPECT_EQ(temporary, Out(name));
  EXPECT_TRUE(IsCopyTemporaryName<char>(name)) << name;
  file->Write("new ", 4);
  file->Write("archive", 7);
  file->Finish();
  EXPECT_EQ(ReadFile(temporary), "new archive");
  EXPECT_EQ(ReadFile(target_), "last week's archive");
  file->RenameOver(target_);
  file.reset();
  EXPECT_EQ(ReadFile(target_), "new archive");
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(OutputFileTest, FileGivenUpBeforeItsRenameLeavesNothingAndTheTargetAsItWas) {
  WriteFile(target_, "last week's archive");
  for (const bool finished : {false, true}) {
    std::unique_ptr<OutputFile> file = platform_.CreateTemporaryBeside(target_);
    file->Write("half", 4);
    if (finished) file->Finish();
    file.reset();
    EXPECT_TRUE(Temporaries().empty()) << finished;
  }
  EXPECT_EQ(ReadFile(target_), "last week's archive");
}

// As DeleteFile refuses a read-only file, the rename does not replace one;
// the temporary stays until the file is given up.
TEST_F(OutputFileTest, ReadOnlyTargetIsNotReplaced) {
  WriteFile(target_, "last week's archive");
  SetReadOnly(target_);
  std::unique_ptr<OutputFile> file = platform_.CreateTemporaryBeside(target_);
  file->Write("new", 3);
  file->Finish();
  EXPECT_NE(testing::FailureText([&] { file->RenameOver(target_); }), "<no failure>");
  file.reset();
  EXPECT_EQ(ReadFile(target_), "last week's archive");
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(OutputFileTest, FolderThatIsNotThereTakesNoTemporary) {
  EXPECT_NE(
      testing::FailureText([&] { platform_.CreateTemporaryBeside(PathOf("missing\\Sales.zip")); }),
      "<no failure>");
}

// What killed runs left goes; a file being written, and another program's
// file, stay.
TEST_F(OutputFileTest, LeftTemporariesAreRemovedButNotOneBeingWritten) {
  WriteFile(Out("~backup-copy-0123456789abcdef.tmp"), "half an archive");
  WriteFile(Out("~backup-copy-0123456789abcde.tmp"), "someone else's");
  std::unique_ptr<OutputFile> file = platform_.CreateTemporaryBeside(target_);
  const std::string held = file->TemporaryPath();
  file->Write("being written", 13);
  platform_.RemoveLeftTemporaries(PathOf("out"));
  EXPECT_FALSE(Exists(Out("~backup-copy-0123456789abcdef.tmp")));
  EXPECT_TRUE(Exists(Out("~backup-copy-0123456789abcde.tmp")));
  EXPECT_TRUE(Exists(held));
  file->Finish();
  EXPECT_EQ(ReadFile(held), "being written");
}

// The clock's local time and the file's, both to the second: the write lies
// between two readings of the clock.
TEST_F(OutputFileTest, LastWrittenIsTheLocalTimeOfTheWrite) {
  const std::string before = platform_.LocalTime();
  WriteFile(Out("Sales.bak"), "dump");
  const std::string after = platform_.LocalTime();
  const LocalDateTime written = platform_.LastWritten(Out("Sales.bak"));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", written.year, written.month,
                written.day, written.hour, written.minute, written.second);
  EXPECT_LE(before, std::string(text));
  EXPECT_LE(std::string(text), after);
  EXPECT_NE(testing::FailureText([&] { platform_.LastWritten(Out("missing.bak")); }),
            "<no failure>");
}

}  // namespace
}  // namespace backup
