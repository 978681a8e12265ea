#include "distribution/share/network_copy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::FakePlatform;

class NetworkCopyTest : public ::testing::Test {
 protected:
  CopyOutcome Copy(const std::string& networkPath) {
    SettingsStore settings;
    if (networkPath != "<absent>") settings.Store("NetworkPath", networkPath);
    return CopyToNetwork(platform, settings, "D:\\Backup\\Sales_Mon.zip", "Sales_Mon");
  }
  FakePlatform platform;
};

TEST_F(NetworkCopyTest, TargetIsPlainConcatenation) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\srv\\share\\bk\\", "\\\\srv\\share\\bk\\Sales_Mon.zip"},
      {"\\\\srv\\share\\bk", "\\\\srv\\share\\bkSales_Mon.zip"},
      {"", "Sales_Mon.zip"},
      {"<absent>", "Sales_Mon.zip"},
  };
  for (const auto& [networkPath, target] : cases) {
    platform = FakePlatform();
    platform.AddFile("D:\\Backup\\Sales_Mon.zip", "zip");
    EXPECT_EQ(Copy(networkPath).failure, std::nullopt) << networkPath;
    EXPECT_EQ(
        platform.JournalOf("CopyFile"),
        std::vector<std::string>{"CopyFile D:\\Backup\\Sales_Mon.zip -> " + std::string(target)})
        << networkPath;
    EXPECT_EQ(platform.files[target].content, "zip");
  }
}

// What the copy changes on the share, in order: the new set arrives whole,
// volumes first and the ".zip" last, before anything there is removed.
struct SetCase {
  const char* name;
  int newVolumes;  // volumes before the ".zip" in the backup folder
  int oldVolumes;  // volumes of last week's set on the share
  std::vector<std::string> changes;
};

TEST_F(NetworkCopyTest, NewSetArrivesBeforeAnythingIsRemoved) {
  const std::string zip = "D:\\Backup\\Sales_Mon.zip";
  const auto copy = [](const std::string& suffix) {
    return "CopyFile D:\\Backup\\Sales_Mon" + suffix + " -> \\\\srv\\bk\\Sales_Mon" + suffix;
  };
  const auto remove = [](const std::string& suffix) {
    return "DeleteFile \\\\srv\\bk\\Sales_Mon" + suffix;
  };
  const SetCase cases[] = {
      {"OneArchiveOverOne", 0, 0, {copy(".zip")}},
      {"SplitSetOverOneArchive", 2, 0, {copy(".z01"), copy(".z02"), copy(".zip")}},
      {"OneArchiveOverASplitSet", 0, 2, {copy(".zip"), remove(".z01"), remove(".z02")}},
      {"SmallerSplitSetOverALargerOne",
       1,
       3,
       {copy(".z01"), copy(".zip"), remove(".z02"), remove(".z03")}},
      {"LargerSplitSetOverASmallerOne", 2, 1, {copy(".z01"), copy(".z02"), copy(".zip")}},
  };
  for (const SetCase& c : cases) {
    platform = FakePlatform();
    for (int number = 1; number <= c.newVolumes; ++number) {
      platform.AddFile("D:\\Backup\\Sales_Mon.z0" + std::to_string(number), "new volume");
    }
    platform.AddFile(zip, "new last volume");
    for (int number = 1; number <= c.oldVolumes; ++number) {
      platform.AddFile("\\\\srv\\bk\\Sales_Mon.z0" + std::to_string(number), "old volume");
    }
    platform.AddFile("\\\\srv\\bk\\Sales_Mon.zip", "old last volume");

    Copy("\\\\srv\\bk\\");

    std::vector<std::string> changes;
    for (const std::string& line : platform.journal) {
      if (line.starts_with("CopyFile") || line.starts_with("DeleteFile")) changes.push_back(line);
    }
    EXPECT_EQ(changes, c.changes) << c.name;
    // Exactly the new set is on the share.
    std::map<std::string, std::string> share;
    for (const auto& [path, file] : platform.files) {
      if (path.starts_with("\\\\srv\\")) share[path.substr(path.rfind('\\') + 1)] = file.content;
    }
    std::map<std::string, std::string> expected = {{"Sales_Mon.zip", "new last volume"}};
    for (int number = 1; number <= c.newVolumes; ++number) {
      expected["Sales_Mon.z0" + std::to_string(number)] = "new volume";
    }
    EXPECT_EQ(share, expected) << c.name;
  }
}

// NetworkPath naming the local backup folder itself, as the share sees it.
struct SameFolderCase {
  const char* networkPath;
  int volumes;
};

TEST_F(NetworkCopyTest, ShareThatIsTheBackupFolderItselfKeepsTheSetAsItIs) {
  const SameFolderCase cases[] = {
      {"D:\\Backup\\", 0},    {"D:\\Backup\\", 2}, {"D:\\Backup\\.\\", 0},
      {"D:\\Backup\\.\\", 2}, {"d:\\backup\\", 2}, {"\\\\srv\\bk\\", 2},
  };
  for (const SameFolderCase& c : cases) {
    platform = FakePlatform();
    for (int number = 1; number <= c.volumes; ++number) {
      platform.AddFile("D:\\Backup\\Sales_Mon.z0" + std::to_string(number), "volume");
    }
    platform.AddFile("D:\\Backup\\Sales_Mon.zip", "last");
    const std::map<std::string, FakePlatform::File> before = platform.files;
    const std::string target = std::string(c.networkPath) + "Sales_Mon.zip";
    if (target != "D:\\Backup\\Sales_Mon.zip") {
      platform.AddOtherName(target, "D:\\Backup\\Sales_Mon.zip");
    }
    EXPECT_EQ(Copy(c.networkPath).failure, std::nullopt) << c.networkPath;
    EXPECT_EQ(platform.files.size(), before.size()) << c.networkPath << " " << c.volumes;
    EXPECT_EQ(platform.files["D:\\Backup\\Sales_Mon.zip"].content, "last") << c.networkPath;
    EXPECT_TRUE(platform.JournalOf("DeleteFile").empty()) << c.networkPath;
    EXPECT_TRUE(platform.JournalOf("CopyFile").empty()) << c.networkPath;
  }
}

// Nothing is shown; the outcome carries the system's text, which names the
// file.
TEST_F(NetworkCopyTest, FailuresAreSilentAndTold) {
  platform.AddFile("D:\\Backup\\Sales_Mon.zip", "zip");
  platform.FailOn("CopyFile", "\\\\srv\\bk\\Sales_Mon.zip",
                  "CopyFile \\\\srv\\bk\\Sales_Mon.zip: The network path was not found.");
  CopyOutcome outcome;
  EXPECT_NO_THROW(outcome = Copy("\\\\srv\\bk\\"));
  EXPECT_EQ(outcome.failure,
            "CopyFile \\\\srv\\bk\\Sales_Mon.zip: The network path was not found.");
  EXPECT_EQ(outcome.warning, "");
  EXPECT_TRUE(platform.criticalMessages.empty());
}

// A copy that fails on any file stops there and removes nothing: the share
// keeps last week's ".zip" and every old volume not yet replaced.
TEST_F(NetworkCopyTest, FailedCopyRemovesNothing) {
  for (const std::string failing : {".z01", ".zip"}) {
    platform = FakePlatform();
    platform.AddFile("D:\\Backup\\Sales_Mon.z01", "new volume");
    platform.AddFile("D:\\Backup\\Sales_Mon.zip", "new last volume");
    for (const std::string suffix : {".z01", ".z02", ".zip"}) {
      platform.AddFile("\\\\srv\\bk\\Sales_Mon" + suffix, "old");
    }
    platform.FailOn("CopyFile", "\\\\srv\\bk\\Sales_Mon" + failing,
                    "CopyFile Sales_Mon" + failing + ": There is not enough space on the disk.");
    EXPECT_EQ(Copy("\\\\srv\\bk\\").failure,
              "CopyFile Sales_Mon" + failing + ": There is not enough space on the disk.");
    EXPECT_TRUE(platform.JournalOf("DeleteFile").empty()) << failing;
    EXPECT_EQ(platform.files["\\\\srv\\bk\\Sales_Mon.zip"].content, "old") << failing;
    EXPECT_EQ(platform.files["\\\\srv\\bk\\Sales_Mon.z02"].content, "old") << failing;
  }
}

}  // namespace
}  // namespace backup
