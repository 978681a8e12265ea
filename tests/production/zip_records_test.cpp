#include "production/zip_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace backup {
namespace {

struct DosTimeCase {
  std::string name;
  LocalDateTime time;
  std::uint16_t date;
  std::uint16_t clock;
};

class DosTimeTest : public ::testing::TestWithParam<DosTimeCase> {};

TEST_P(DosTimeTest, KeepsTheTimeToTwoSecondsWithinTheYearsItHolds) {
  EXPECT_EQ(DosDate(GetParam().time), GetParam().date);
  EXPECT_EQ(DosTime(GetParam().time), GetParam().clock);
}

INSTANTIATE_TEST_SUITE_P(
    Times, DosTimeTest,
    ::testing::Values(
        // 2026-12-18: (46 << 9) | (12 << 5) | 18; 02:00:05 keeps 02:00:04.
        DosTimeCase{"OddSecondIsRoundedDown", {2026, 12, 18, 2, 0, 5}, 0x5D92, 0x1002},
        DosTimeCase{"FirstDayItHolds", {1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
        DosTimeCase{"BeforeItIsItsFirstDay", {1970, 1, 1, 12, 0, 0}, 0x0021, 0x0000},
        DosTimeCase{"AfterItIsItsLastSecond", {2200, 1, 1, 0, 0, 0}, 0xFF9F, 0xBF7D}),
    testing::CaseName());

ZipEntry Entry(bool zip64) {
  ZipEntry entry;
  entry.name = "Sales.bak";
  entry.zip64 = zip64;
  entry.crc = 0x12345678;
  entry.compressedBytes = zip64 ? 0x1'0000'0001 : 1000;
  entry.uncompressedBytes = zip64 ? 0x1'2000'0000 : 3000;
  return entry;
}

std::uint32_t U32At(const std::vector<unsigned char>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

// The end record is always the last 22 bytes, where readers look; before it
// a ZIP64 entry has the ZIP64 end record and its locator, which point at
// the ZIP64 end record's offset on its volume.
TEST(DirectoryAndEnd, EndRecordsLieWhereReadersLookForThem) {
  for (const bool zip64 : {false, true}) {
    ZipLayout layout;
    layout.entryDisk = 0;
    layout.entryOffset = 4;
    layout.directoryDisk = 2;
    layout.directoryOffset = 1000;
    const std::vector<unsigned char> records = DirectoryAndEnd(Entry(zip64), layout);
    const std::size_t end = records.size() - 22;
    EXPECT_EQ(U32At(records, end), 0x06054b50u) << zip64;
    EXPECT_EQ(records[end + 4], 2) << "this volume";
    EXPECT_EQ(records[end + 6], 2) << "the directory's volume";
    const std::size_t directoryBytes = U32At(records, end + 12);
    EXPECT_EQ(U32At(records, 0), 0x02014b50u);
    if (!zip64) {
      EXPECT_EQ(directoryBytes, end);
      EXPECT_EQ(U32At(records, end + 16), 1000u);
      continue;
    }
    EXPECT_EQ(U32At(records, end - 20), 0x07064b50u);
    EXPECT_EQ(U32At(records, end - 16), 2u) << "the ZIP64 end record's volume";
    EXPECT_EQ(U32At(records, end - 12), 1000u + directoryBytes);
    EXPECT_EQ(U32At(records, end - 4), 3u) << "volumes in all";
    EXPECT_EQ(U32At(records, directoryBytes), 0x06064b50u);
    EXPECT_EQ(U32At(records, end + 16), 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace backup
