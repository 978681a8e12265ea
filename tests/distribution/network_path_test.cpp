#include "distribution/share/network_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace backup {
namespace {

TEST(NetworkPathTest, TheFolderIsWhereTheJoinedNameLands) {
  struct Case {
    std::string networkPath;
    std::optional<std::string> folder;
    std::string copy;  // of Sales_Mon.zip
  };
  const Case cases[] = {
      {"\\\\fs\\backup\\", "\\\\fs\\backup\\", "\\\\fs\\backup\\Sales_Mon.zip"},
      {"\\\\fs\\backup", "\\\\fs\\", "\\\\fs\\backupSales_Mon.zip"},
      {"D:/Share/", "D:/Share/", "D:/Share/Sales_Mon.zip"},
      {"D:/Share", "D:/", "D:/ShareSales_Mon.zip"},
      {"D:\\Share/nightly", "D:\\Share/", "D:\\Share/nightlySales_Mon.zip"},
      {"D:", std::nullopt, "D:Sales_Mon.zip"},
      {"", std::nullopt, "Sales_Mon.zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetworkCopyFolder(c.networkPath), c.folder) << c.networkPath;
    EXPECT_EQ(NetworkCopyPath(c.networkPath, "Sales_Mon.zip"), c.copy) << c.networkPath;
  }
}

}  // namespace
}  // namespace backup
