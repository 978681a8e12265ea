#include "production/zip_in_program.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "production/archive_creation.h"
#include "production/zip_volume_writer.h"
#include "settings/settings_store.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"

namespace backup {
namespace {

using testing::FakePlatform;

constexpr const char* kBak = "D:\\Backup\\Sales.bak";
constexpr const char* kZip = "D:\\Backup\\Sales_Mon.zip";
constexpr const char* kVolume1 = "D:\\Backup\\Sales_Mon.z01";
constexpr const char* kVolume2 = "D:\\Backup\\Sales_Mon.z02";
// The name the fake gives the first temporary.
constexpr const char* kFirstTemporary = "D:\\Backup\\~backup-copy-0000000000000001.tmp";
const std::string kLastWeeks = "last week's archive";

std::string DumpText(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "INSERT INTO Orders VALUES (" + std::to_string(line) + ");\n";
  }
  text.resize(size);
  return text;
}

// The files of the backup folder but the backup itself, by name.
std::vector<std::string> ArchiveFiles(const FakePlatform& platform) {
  std::vector<std::string> names;
  for (const auto& [path, file] : platform.files) {
    if (path.rfind("D:\\Backup\\", 0) == 0 && path != kBak && !file.isDirectory) {
      names.push_back(path.substr(10));
    }
  }
  return names;
}

// The one entry of a plain archive the fake holds, inflated: the local
// header's fixed part and name are skipped, the data runs to its end.
std::string EntryData(const std::string& archive) {
  EXPECT_EQ(archive.substr(0, 4), std::string("PK\x03\x04", 4));
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(archive[at]) |
                                    (static_cast<unsigned char>(archive[at + 1]) << 8));
  };
  const std::size_t start = 30 + u16(26) + u16(28);
  z_stream z{};
  inflateInit2(&z, -15);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + start));
  z.avail_in = static_cast<uInt>(archive.size() - start);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

class ZipInProgramTest : public ::testing::Test {
 protected:
  ZipInProgramTest() {
    platform.AddDirectory("D:\\Backup");
    platform.AddFile(kBak, DumpText(10'000));
    settings.Store("builtinzip", "Y");
  }

  StageResult Run() { return MakeZipFile(platform, settings, kBak, kZip); }

  FakePlatform platform;
  SettingsStore settings;
};

TEST_F(ZipInProgramTest, ArchiveIsWrittenWithoutAnyArchiverAndHoldsTheBackup) {
  const StageResult result = Run();
  ASSERT_TRUE(result.succeeded) << result.reason;
  EXPECT_TRUE(platform.runs.empty());
  EXPECT_EQ(ArchiveFiles(platform), std::vector<std::string>{"Sales_Mon.zip"});
  const std::string& archive = platform.files[kZip].content;
  EXPECT_NE(archive.find("Sales.bak"), std::string::npos);
  EXPECT_EQ(EntryData(archive), platform.files[kBak].content);
  // The source stays.
  EXPECT_TRUE(platform.FileExists(kBak));
}

// Written, finished and read back under the temporary name; only then is
// last week's set moved aside, the new archive renamed into its place and
// last week's files removed.
TEST_F(ZipInProgramTest, LastWeeksSetIsReplacedOnlyAfterTheReadBack) {
  platform.AddFile(kZip, kLastWeeks);
  platform.AddFile(kVolume1, "last week's volume 1");
  platform.AddFile(kVolume2, "last week's volume 2");
  ASSERT_TRUE(Run().succeeded);
  const std::vector<std::string>& journal = platform.journal;
  const auto at = [&](const std::string& line) {
    const auto found = std::find(journal.begin(), journal.end(), line);
    EXPECT_NE(found, journal.end()) << line;
    return found - journal.begin();
  };
  const std::string temporary = kFirstTemporary;
  // Last week's .zip goes aside under the next temporary name.
  const std::string aside = "D:\\Backup\\~backup-copy-0000000000000002.tmp";
  EXPECT_LT(at("RemoveLeftTemporaries D:\\Backup\\"),
            at("CreateTemporaryBeside " + std::string(kZip) + " -> " + temporary));
  EXPECT_LT(at("Finish " + temporary), at("OpenForReading " + temporary));
  EXPECT_LT(at("OpenForReading " + temporary),
            at("MoveAside " + std::string(kZip) + " -> " + aside));
  EXPECT_LT(at("MoveAside " + std::string(kZip) + " -> " + aside),
            at("RenameOver " + temporary + " -> " + kZip));
  EXPECT_LT(at("RenameOver " + temporary + " -> " + kZip), at("Remove " + aside));
  EXPECT_EQ(ArchiveFiles(platform), std::vector<std::string>{"Sales_Mon.zip"});
}

TEST_F(ZipInProgramTest, TemporariesOfKilledRunsAreRemovedFirst) {
  platform.AddFile("D:\\Backup\\~backup-copy-00000000deadbeef.tmp", "half an archive");
  ASSERT_TRUE(Run().succeeded);
  EXPECT_EQ(ArchiveFiles(platform), std::vector<std::string>{"Sales_Mon.zip"});
}

struct FaultCase {
  std::string name;
  std::function<void(FakePlatform&)> arrange;
  std::string reason;
};

class ZipInProgramFaultTest : public ZipInProgramTest,
                              public ::testing::WithParamInterface<FaultCase> {};

// Whatever fails, the result says why, last week's archive is as it was and
// no temporary is left.
TEST_P(ZipInProgramFaultTest, LastWeeksArchiveStaysAndNoTemporaryIsLeft) {
  platform.AddFile(kZip, kLastWeeks);
  GetParam().arrange(platform);
  const StageResult result = Run();
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.reason, GetParam().reason);
  EXPECT_EQ(result.toolOutput, "");
  EXPECT_EQ(platform.files[kZip].content, kLastWeeks);
  EXPECT_EQ(ArchiveFiles(platform), std::vector<std::string>{"Sales_Mon.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ZipInProgramFaultTest,
    ::testing::Values(
        FaultCase{
            "DiskFullPartWay", [](FakePlatform& p) { p.writableBytes = 100; },
            std::string("Write ") + kFirstTemporary + ": There is not enough space on the disk."},
        FaultCase{"FolderRefusesNewFiles",
                  [](FakePlatform& p) {
                    p.FailOn("CreateTemporaryBeside", kZip,
                             "CreateTemporaryBeside D:\\Backup\\Sales_Mon.zip: CreateFileW: Access "
                             "is denied. (5)");
                  },
                  "CreateTemporaryBeside D:\\Backup\\Sales_Mon.zip: CreateFileW: Access is "
                  "denied. (5)"},
        FaultCase{"FlushToTheDiskFails",
                  [](FakePlatform& p) {
                    p.FailOn("Finish", kFirstTemporary, "Write: FlushFileBuffers failed");
                  },
                  "Write: FlushFileBuffers failed"},
        FaultCase{"ReadBackFails",
                  [](FakePlatform& p) {
                    p.FailOn("OpenForReading", kFirstTemporary, "OpenForReading: bad sector");
                  },
                  "OpenForReading: bad sector"},
        FaultCase{"ReadOnlyArchiveOfTheDay", [](FakePlatform& p) { p.files[kZip].readOnly = true; },
                  "MoveAside D:\\Backup\\Sales_Mon.zip: Access is denied."},
        FaultCase{"ArchiveOfTheDayCannotBeReplaced",
                  [](FakePlatform& p) {
                    p.FailOn("RenameOver", kZip, "RenameOver: Access is denied. (5)");
                  },
                  "RenameOver: Access is denied. (5)"},
        FaultCase{"SourceGone", [](FakePlatform& p) { p.files.erase(kBak); },
                  "there is no D:\\Backup\\Sales.bak"}),
    testing::CaseName());

// With a password the entry is encrypted (method 99, AE-2), the password is
// nowhere in the archive, and no program is started that could show it.
TEST_F(ZipInProgramTest, PasswordEncryptsTheEntryAndGoesToNoChild) {
  settings.Store("password", "Y");
  settings.Store("zippassword", "Zip Pa55");
  const StageResult result = Run();
  ASSERT_TRUE(result.succeeded) << result.reason;
  EXPECT_TRUE(platform.runs.empty());
  const std::string& archive = platform.files[kZip].content;
  ASSERT_GT(archive.size(), 30u);
  EXPECT_EQ(archive[8], 99);
  EXPECT_EQ(archive[9], 0);
  EXPECT_EQ(archive.find("Zip Pa55"), std::string::npos);
  EXPECT_EQ(archive.find("INSERT INTO"), std::string::npos);
}

TEST_F(ZipInProgramTest, EmptyZipPasswordMakesNoArchiveAndKeepsLastWeeks) {
  platform.AddFile(kZip, kLastWeeks);
  settings.Store("password", "Y");
  const StageResult result = Run();
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.reason,
            "password is Y but zippassword is empty: no archive is made without the password it "
            "asks for");
  EXPECT_EQ(platform.files[kZip].content, kLastWeeks);
}

// A changed byte of an encrypted archive's data fails its authentication
// code (or, decrypted, its inflation), whichever is found first.
TEST_F(ZipInProgramTest, EncryptedArchiveThatReadsBackWrongReplacesNothing) {
  settings.Store("password", "Y");
  settings.Store("zippassword", "Zip Pa55");
  platform.AddFile(kZip, kLastWeeks);
  for (const double where : {0.5, 0.999}) {
    platform.onFinish = [&](const std::string&, std::string& content) {
      // Before the descriptor and the directory: in the data or its code.
      content[static_cast<std::size_t>(static_cast<double>(content.size() - 120) * where)] ^= 1;
    };
    const StageResult result = Run();
    EXPECT_FALSE(result.succeeded) << where;
    EXPECT_EQ(result.reason.rfind("the archive read back wrong: ", 0), 0u) << result.reason;
    EXPECT_EQ(platform.files[kZip].content, kLastWeeks);
  }
}

// Where the encrypted entry's 10-byte authentication code begins in a plain
// archive: its data's end, by the central directory's compressed size.
std::size_t CodeOffset(const std::string& archive) {
  const auto little = [&](std::size_t at, std::size_t size) {
    std::size_t value = 0;
    for (std::size_t i = size; i-- > 0;)
      value = value << 8 | static_cast<unsigned char>(archive[at + i]);
    return value;
  };
  const std::size_t central = archive.find(std::string("PK\x01\x02", 4));
  EXPECT_NE(central, std::string::npos);
  return 30 + little(26, 2) + little(28, 2) + little(central + 20, 4) - 10;
}

// An encrypted backup of three blocks: each block is decrypted where it lies
// in the data and the code is checked apart from them, so a changed code is
// found though every block inflates right.
TEST_F(ZipInProgramTest, EncryptedArchiveOfSeveralBlocksIsReadBackWithItsCode) {
  struct Case {
    const char* name;
    std::ptrdiff_t codeByte;  // the byte of the code changed; none when negative
    std::string reason;       // empty: it succeeds
  };
  const Case cases[] = {
      {"AsWritten", -1, ""},
      {"FirstByteOfTheCode", 0,
       "the archive read back wrong: its authentication code does not match"},
      {"LastByteOfTheCode", 9,
       "the archive read back wrong: its authentication code does not match"},
  };
  settings.Store("password", "Y");
  settings.Store("zippassword", "Zip Pa55");
  platform.AddFile(kBak, DumpText(600'000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.AddFile(kZip, kLastWeeks);
    platform.onFinish = [&](const std::string&, std::string& content) {
      if (c.codeByte >= 0) content[CodeOffset(content) + static_cast<std::size_t>(c.codeByte)] ^= 1;
    };
    const StageResult result = Run();
    EXPECT_EQ(result.succeeded, c.reason.empty());
    EXPECT_EQ(result.reason, c.reason);
    if (c.reason.empty()) {
      EXPECT_NE(platform.files[kZip].content, kLastWeeks);
    } else {
      EXPECT_EQ(platform.files[kZip].content, kLastWeeks);
    }
  }
}

struct DamageCase {
  std::string name;
  // Changes the archive's bytes on their way to the disk.
  std::function<void(std::string&)> damage;
  std::string reason;  // how the reason begins
};

class ZipInProgramReadBackTest : public ZipInProgramTest,
                                 public ::testing::WithParamInterface<DamageCase> {};

// Whatever the disk gives back that was not written is found before the
// archive replaces last week's.
TEST_P(ZipInProgramReadBackTest, ArchiveThatReadsBackWrongReplacesNothing) {
  platform.AddFile(kBak, DumpText(600'000));
  platform.AddFile(kZip, kLastWeeks);
  platform.onFinish = [&](const std::string&, std::string& content) { GetParam().damage(content); };
  const StageResult result = Run();
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.reason.substr(0, GetParam().reason.size()), GetParam().reason);
  EXPECT_EQ(platform.files[kZip].content, kLastWeeks);
  EXPECT_EQ(ArchiveFiles(platform), std::vector<std::string>{"Sales_Mon.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ZipInProgramReadBackTest,
    ::testing::Values(
        DamageCase{"ByteOfTheHeader", [](std::string& c) { c[10] ^= 1; },
                   "the archive read back wrong: its local header is not as written"},
        DamageCase{"ByteOfTheFirstBlock", [](std::string& c) { c[200] ^= 0x40; },
                   "the archive read back wrong: its compressed data is damaged (invalid "
                   "distance too far back)"},
        DamageCase{"ByteOfALaterBlock", [](std::string& c) { c[c.size() / 2] ^= 0x40; },
                   "the archive read back wrong: its data does not inflate to the source's"},
        DamageCase{"ByteOfTheCentralDirectory", [](std::string& c) { c[c.size() - 30] ^= 1; },
                   "the archive read back wrong: its central directory is not as written"},
        DamageCase{"LastBytesLost", [](std::string& c) { c.resize(c.size() - 1); },
                   std::string("the archive read back wrong: ") + kFirstTemporary + " is "}),
    testing::CaseName());

// The switch is opt-in; with it no archiver is started, with a password
// or without.
TEST(ZipInProgramSwitch, OnlyBuiltinZipWithoutPasswordKeepsArchiversAway) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string program;  // empty: none
  };
  const std::vector<Case> cases = {
      {{}, "powershell"},
      {{{"builtinzip", "N"}}, "powershell"},
      {{{"builtinzip", "y"}}, ""},
      {{{"builtinzip", "Y"}, {"password", "Y"}, {"zippassword", "pw"}}, ""},
      {{{"password", "Y"}, {"zippassword", "pw"}}, "C:\\Program Files\\WinRAR\\WinRAR.exe"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.AddDirectory("D:\\Backup");
    platform.AddFile(kBak, "dump");
    platform.AddFile("C:\\Program Files\\WinRAR\\WinRAR.exe");
    platform.onRun = [](FakePlatform& p, const Command&) {
      p.AddFile(kZip, "archive");
      return 0;
    };
    SettingsStore settings;
    for (const auto& [key, value] : c.settings) settings.Store(key, value);
    EXPECT_TRUE(MakeZipFile(platform, settings, kBak, kZip).succeeded);
    ASSERT_EQ(platform.runs.size(), c.program.empty() ? 0u : 1u);
    if (!c.program.empty()) {
      EXPECT_EQ(platform.runs[0].command.program, c.program);
    }
  }
}

// Volumes of exactly their size, made only when a byte needs one, and
// records kept together moved whole to the next volume.
TEST(ZipVolumeWriter, CutsVolumesAtTheirSizeAndKeepsRecordsTogether) {
  FakePlatform platform;
  platform.AddDirectory("D:\\Backup");
  ZipVolumeWriter writer(platform, kZip, true, 4);
  const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6};
  writer.Write(bytes);
  EXPECT_EQ(writer.Lengths(), (std::vector<std::uint64_t>{4, 2}));
  EXPECT_EQ(writer.Disk(), 1u);
  EXPECT_EQ(writer.Offset(), 2u);
  writer.KeepTogether(2);  // fits
  EXPECT_EQ(writer.Disk(), 1u);
  writer.KeepTogether(3);  // does not
  EXPECT_EQ(writer.Disk(), 2u);
  EXPECT_EQ(writer.Offset(), 0u);
  writer.Write(bytes.data(), 2);
  writer.Write(bytes.data(), 2);
  // A volume just filled makes no new one until a byte comes.
  EXPECT_EQ(writer.Volumes(), 3u);
  EXPECT_EQ(writer.Lengths(), (std::vector<std::uint64_t>{4, 2, 4}));
  EXPECT_EQ(writer.Disk(), 3u);
}

}  // namespace
}  // namespace backup
