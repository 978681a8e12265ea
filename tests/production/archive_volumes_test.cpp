#include "production/archive_volumes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace backup {
namespace {

struct VolumeCase {
  const char* name;
  std::string archivePath;
  int number;
  std::string expected;
};

class VolumePathTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumePathTest, NamesTheVolume) {
  const VolumeCase& c = GetParam();
  EXPECT_EQ(VolumePath(c.archivePath, c.number), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, VolumePathTest,
    ::testing::Values(
        VolumeCase{"FirstVolume", "D:\\Backup\\Sales_Mon.zip", 1, "D:\\Backup\\Sales_Mon.z01"},
        VolumeCase{"NinthHasTwoDigits", "D:\\Backup\\Sales_Mon.zip", 9,
                   "D:\\Backup\\Sales_Mon.z09"},
        VolumeCase{"Tenth", "D:\\Backup\\Sales_Mon.zip", 10, "D:\\Backup\\Sales_Mon.z10"},
        VolumeCase{"NinetyNinth", "D:\\Backup\\Sales_Mon.zip", 99, "D:\\Backup\\Sales_Mon.z99"},
        VolumeCase{"HundredthHasThreeDigits", "D:\\Backup\\Sales_Mon.zip", 100,
                   "D:\\Backup\\Sales_Mon.z100"},
        VolumeCase{"UpperCaseExtensionIsReplaced", "D:\\Backup\\Sales_Mon.ZIP", 2,
                   "D:\\Backup\\Sales_Mon.z02"},
        VolumeCase{"MixedCaseExtensionIsReplaced", "D:\\Backup\\Sales_Mon.Zip", 3,
                   "D:\\Backup\\Sales_Mon.z03"},
        VolumeCase{"OnlyTheFinalZipIsReplaced", "D:\\a.zip\\b.zip", 1, "D:\\a.zip\\b.z01"},
        VolumeCase{"OtherExtensionGetsTheNumberAppended", "D:\\Backup\\Sales.bak", 1,
                   "D:\\Backup\\Sales.bak.z01"},
        VolumeCase{"ZipWithoutDotIsNoExtension", "D:\\Backup\\zip", 1, "D:\\Backup\\zip.z01"},
        VolumeCase{"ZipInsideTheNameIsNoExtension", "D:\\Backup\\a.zipx", 1,
                   "D:\\Backup\\a.zipx.z01"},
        VolumeCase{"ShortPath", "a", 1, "a.z01"}),
    testing::CaseName());

}  // namespace
}  // namespace backup
