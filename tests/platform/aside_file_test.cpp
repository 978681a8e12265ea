#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/temporary_name.h"
#include "tests/platform/platform_fixture.h"

namespace backup {
namespace {

using testing::PlatformTest;

class AsideFileTest : public PlatformTest {
 protected:
  AsideFileTest() { MakeFolder(PathOf("out")); }

  // The names the folder holds.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(PathOf("out")))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  const std::string file_ = PathOf("out\\Sales_Mon.zip");
};

// Aside, the name is free and the file is whole under a temporary name of
// the copy's form beside it; put back, it replaces what took its name.
TEST_F(AsideFileTest, FileAsideFreesItsNameAndPutBackReplacesWhatTookIt) {
  WriteFile(file_, "last week's archive");
  std::unique_ptr<AsideFile> aside = platform_.MoveAside(file_);
  const std::string temporary = aside->TemporaryPath();
  const std::string name = temporary.substr(temporary.rfind('\\') + 1);
  EXPECT_EQ(temporary, PathOf("out\\" + name));
  EXPECT_TRUE(IsCopyTemporaryName<char>(name)) << name;
  EXPECT_FALSE(Exists(file_));
  EXPECT_EQ(ReadFile(temporary), "last week's archive");

  WriteFile(file_, "a new archive");
  aside->PutBack();
  aside.reset();
  EXPECT_EQ(ReadFile(file_), "last week's archive");
  EXPECT_EQ(Names(), std::vector<std::string>{"Sales_Mon.zip"});
}

TEST_F(AsideFileTest, RemovedAsideFileLeavesNothing) {
  WriteFile(file_, "last week's archive");
  std::unique_ptr<AsideFile> aside = platform_.MoveAside(file_);
  aside->Remove();
  aside.reset();
  EXPECT_TRUE(Names().empty());
}

// No cleaner of left temporaries, a copy's included, removes the file while
// it is aside; one given up is a left temporary like a killed run's.
TEST_F(AsideFileTest, CleanersLeaveTheFileWhileItIsAsideAndRemoveItOnceGivenUp) {
  WriteFile(file_, "last week's archive");
  WriteFile(PathOf("source.txt"), "copied");
  std::unique_ptr<AsideFile> aside = platform_.MoveAside(file_);
  const std::string temporary = aside->TemporaryPath();
  platform_.RemoveLeftTemporaries(PathOf("out"));
  platform_.CopyFile(PathOf("source.txt"), PathOf("out\\copied.txt"));
  EXPECT_EQ(ReadFile(temporary), "last week's archive");
  aside.reset();
  platform_.RemoveLeftTemporaries(PathOf("out"));
  EXPECT_EQ(Names(), std::vector<std::string>{"copied.txt"});
}

// As RenameOver does not replace a read-only file, a read-only file is not
// moved away; what is no file is refused too. The folder stays as it was.
TEST_F(AsideFileTest, ReadOnlyMissingOrFolderIsRefusedAndLeftAsItWas) {
  WriteFile(file_, "last week's archive");
  SetReadOnly(file_);
  MakeFolder(PathOf("out\\folder.zip"));
  for (const std::string& path : {file_, PathOf("out\\missing.zip"), PathOf("out\\folder.zip")}) {
    const auto before = Snapshot();
    EXPECT_NE(testing::FailureText([&] { platform_.MoveAside(path); }), "<no failure>") << path;
    EXPECT_EQ(Snapshot(), before) << path;
  }
  SetReadOnly(file_, false);
}

}  // namespace
}  // namespace backup
