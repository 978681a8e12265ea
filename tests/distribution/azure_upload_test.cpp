#include "distribution/storage/azure/azure_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "distribution/storage/azure/azure_blob.h"
#include "distribution/storage/azure/azure_sas.h"
#include "platform/system_platform.h"
#include "tests/distribution/holding_platform.h"
#include "tests/support/azurite.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"
#include "tests/support/root_platform.h"
#include "tests/support/test_folders.h"

namespace backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::Azurite;
using testing::CaseName;
using testing::TempFolder;

// Small sizes of their own, so that blocks and split sets take kilobytes.
constexpr UploadSizes kSizes{4096, 1024};
// The shipped limits, for a service that works however busy the machine;
// for one that breaks off, one retry, and a stall limit that a working
// request never comes near on a busy machine but that costs seconds, not
// the shipped minute.
constexpr TransferLimits kLimits{};
const TransferLimits kBreakingLimits = [] {
  TransferLimits limits;
  limits.connectSeconds = 10;
  limits.stallSeconds = 10;
  limits.attempts = 2;
  limits.firstPauseSeconds = 1;
  return limits;
}();

sys_seconds Now() { return floor<seconds>(system_clock::now()); }

// The bytes of file `index` of a set: each file of its own, every byte
// value in it.
std::string Content(std::size_t size, std::size_t index) {
  return testing::VariedBytes(size + index * 13).substr(index * 13);
}

class AzureUploadTest : public ::testing::Test {
 protected:
  AzureUploadTest()
      : container_(testing::UniqueContainerName(
            ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

  // The set's files: the volumes .z01, .z02, ... and then the .zip, each of
  // the given length; the path of the .zip.
  std::string WriteSet(const std::string& stem, const std::vector<std::size_t>& sizes) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string name =
          i + 1 == sizes.size() ? stem + ".zip" : stem + ".z0" + std::to_string(i + 1);
      std::ofstream(folder_.Path() / FsName(name), std::ios::binary) << Content(sizes[i], i);
      names_.push_back(name);
    }
    return PathText(folder_.Path() / FsName(stem + ".zip"));
  }

  // A UTF-8 name as std::filesystem takes it on every system (a narrow
  // text would be read in Windows' ANSI code page).
  static fs::path FsName(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
  }

  static std::string PathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }

  SettingsStore Settings(const std::string& address, const std::string& sas) {
    SettingsStore settings;
    settings.Store("azureupload", "Y");
    settings.Store("AzureSasUrl", address + "?" + sas);
    return settings;
  }
  SettingsStore Settings(const std::string& permissions = "cw",
                         sys_seconds expiry = Now() + days{30}) {
    return Settings(Azurite::ContainerAddress(container_),
                    Azurite::ContainerSas(container_, permissions, expiry));
  }

  CopyOutcome Upload(const SettingsStore& settings, const std::string& zip,
                     Platform* platform = nullptr, const TransferLimits& limits = kLimits) {
    return UploadToAzure(platform ? *platform : platform_, settings, zip, limits, kSizes,
                         SystemNow);
  }

  // What a reader of the container finds under `name`: the bytes, or the
  // status when it finds none.
  std::string Blob(const std::string& name) {
    const HttpAnswer answer = Azurite::GetBlob(container_, name);
    return answer.status == 200 ? answer.body : "<status " + std::to_string(answer.status) + ">";
  }

  void ExpectNoSecretIn(const std::string& text, const SettingsStore& settings) {
    const std::string& url = settings.Item("AzureSasUrl");
    const std::string sig = url.substr(url.find("sig=") + 4);
    EXPECT_EQ(text.find(sig), std::string::npos) << text;
    EXPECT_EQ(text.find(url.substr(url.find('?'))), std::string::npos) << text;
  }

  TempFolder folder_;
  SystemPlatform platform_ = testing::RootPlatform();
  std::string container_;
  std::vector<std::string> names_;
};

// --- What arrives ------------------------------------------------------------------

struct SetCase {
  const char* name;
  std::vector<std::size_t> sizes;  // the volumes, then the .zip
};

class AzureSetTest : public AzureUploadTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(AzureSetTest, EveryFileOfTheSetArrivesByteForByte) {
  Azurite::CreateContainer(platform_, container_);
  const std::string zip = WriteSet("Sales_Mon", GetParam().sizes);
  const CopyOutcome outcome = Upload(Settings(), zip);
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.warning, "");
  for (std::size_t i = 0; i < names_.size(); ++i) {
    EXPECT_TRUE(Blob(names_[i]) == Content(GetParam().sizes[i], i)) << names_[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AzureSetTest,
    ::testing::Values(SetCase{"AnEmptyFileInOnePutBlob", {0}}, SetCase{"OnePutBlob", {3000}},
                      SetCase{"PutBlobUpToItsLimit", {4096}},
                      SetCase{"BlocksOneByteOverIt", {4097}},
                      SetCase{"BlocksOfExactlyTheBlockLength", {8192}},
                      SetCase{"SplitSetOfBlocksAndAPutBlob", {5000, 4097, 1200}},
                      SetCase{"SplitSetOfPutBlobs", {4096, 4096, 1}}),
    CaseName());

TEST_F(AzureUploadTest, ANameOutsideAsciiArrivesUnderItsName) {
  Azurite::CreateContainer(platform_, container_);
  const std::string zip = WriteSet("Ventes été #1", {1500});
  EXPECT_EQ(Upload(Settings(), zip).failure, std::nullopt);
  EXPECT_TRUE(Blob("Ventes été #1.zip") == Content(1500, 0));
}

TEST_F(AzureUploadTest, LastWeeksBlobOfTheNameIsReplacedOnceTheNewOneIsWhole) {
  Azurite::CreateContainer(platform_, container_);
  Azurite::PutBlob(platform_, container_, "Sales_Mon.zip", "last week");
  const std::string zip = WriteSet("Sales_Mon", {9000});
  EXPECT_EQ(Upload(Settings(), zip).failure, std::nullopt);
  EXPECT_TRUE(Blob("Sales_Mon.zip") == Content(9000, 0));
}

// --- Refusals ----------------------------------------------------------------------

TEST_F(AzureUploadTest, AWrongSignatureIsAzuresRefusalAndTheTokenIsNotInIt) {
  Azurite::CreateContainer(platform_, container_);
  const SettingsStore settings =
      Settings(Azurite::ContainerAddress(container_),
               Azurite::ContainerSas(container_, "cw", Now() + days{30}, true));
  const CopyOutcome outcome = Upload(settings, WriteSet("Sales_Mon", {100}));
  ASSERT_TRUE(outcome.failure);
  // Azure calls it AuthenticationFailed, Azurite AuthorizationFailure.
  EXPECT_TRUE(
      outcome.failure->starts_with("Sales_Mon.zip: Put Blob: Azure answered 403 "
                                   "AuthorizationFailure: Server failed to authenticate"))
      << *outcome.failure;
  ExpectNoSecretIn(*outcome.failure, settings);
  EXPECT_EQ(Blob("Sales_Mon.zip"), "<status 404>");
}

TEST_F(AzureUploadTest, ATokenWithoutWritePermissionIsRefused) {
  Azurite::CreateContainer(platform_, container_);
  const CopyOutcome outcome = Upload(Settings("rl"), WriteSet("Sales_Mon", {100}));
  ASSERT_TRUE(outcome.failure);
  EXPECT_TRUE(outcome.failure->starts_with(
      "Sales_Mon.zip: Put Blob: Azure answered 403 AuthorizationPermissionMismatch"))
      << *outcome.failure;
}

TEST_F(AzureUploadTest, AMissingContainerIsNamed) {
  const CopyOutcome outcome = Upload(Settings(), WriteSet("Sales_Mon", {5000, 100}));
  EXPECT_EQ(outcome.failure,
            "Sales_Mon.z01: Put Block 1 of 5: Azure answered 404 ContainerNotFound: "
            "The specified container does not exist.");
}

TEST_F(AzureUploadTest, AnExpiredTokenFailsBeforeAnyRequest) {
  Azurite::CreateContainer(platform_, container_);
  const sys_seconds expired = Now() - hours{1};
  const CopyOutcome outcome = Upload(Settings("cw", expired), WriteSet("Sales_Mon", {100}));
  EXPECT_EQ(outcome.failure, "the SAS token of AzureSasUrl expired on " + UtcText(expired) +
                                 ": generate a new one for the container (with write permission, "
                                 "sp=w) and write its URL to AzureSasUrl");
  EXPECT_EQ(Blob("Sales_Mon.zip"), "<status 404>");
}

TEST_F(AzureUploadTest, ATokenExpiringWithinTwoWeeksIsAWarningOfACopyThatArrived) {
  Azurite::CreateContainer(platform_, container_);
  const sys_seconds soon = Now() + days{3};
  const CopyOutcome outcome = Upload(Settings("cw", soon), WriteSet("Sales_Mon", {100}));
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.warning, "the SAS token of AzureSasUrl expires on " + UtcText(soon) +
                                 ": generate a new one before then and write its URL to "
                                 "AzureSasUrl");
  EXPECT_TRUE(Blob("Sales_Mon.zip") == Content(100, 0));
}

TEST_F(AzureUploadTest, AMissingFileIsNamed) {
  Azurite::CreateContainer(platform_, container_);
  const CopyOutcome outcome =
      Upload(Settings(), PathText(folder_.Path() / FsName("Sales_Mon.zip")));
  ASSERT_TRUE(outcome.failure);
  EXPECT_TRUE(outcome.failure->starts_with("Sales_Mon.zip: ")) << *outcome.failure;
}

TEST_F(AzureUploadTest, AnUnreadableUrlIsTheFailure) {
  const CopyOutcome outcome =
      Upload(Settings("https://acct.blob.core.windows.net/b", "sp=cw"), WriteSet("S", {1}));
  EXPECT_EQ(outcome.failure,
            "AzureSasUrl holds no signature (sig=): generate the SAS for the container again");
}

// --- The server checks the digests -------------------------------------------------

// The files in memory, where the first reader of each part of a file (the
// digest's read, whichever of the parts sent side by side comes first)
// sees other bytes of the same length: the file changed between the
// digest's read and the request's.
class ChangingFilePlatform final : public testing::FakePlatform {
 public:
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    return std::make_unique<Changed>(*this, path, FakePlatform::OpenForReading(path));
  }

 private:
  // Whether this is the first read of the part of `path` at `offset`.
  bool FirstAt(const std::string& path, std::uint64_t offset) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return read_.insert({path, offset}).second;
  }

  // Decides at its first placing, at the start of the part it reads.
  struct Changed final : InputFile {
    Changed(ChangingFilePlatform& platform, std::string path, std::unique_ptr<InputFile> file)
        : platform_(platform), path_(std::move(path)), file_(std::move(file)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
      const std::size_t got = file_->Read(buffer, size);
      if (!changed_.value_or(false)) return got;
      for (std::size_t i = 0; i < got; ++i) buffer[i] = static_cast<char>(buffer[i] ^ 0x5A);
      return got;
    }
    void SeekTo(std::uint64_t offset) override {
      if (!changed_) changed_ = platform_.FirstAt(path_, offset);
      file_->SeekTo(offset);
    }
    ChangingFilePlatform& platform_;
    const std::string path_;
    std::unique_ptr<InputFile> file_;
    std::optional<bool> changed_;
  };

  std::mutex mutex_;
  std::set<std::pair<std::string, std::uint64_t>> read_;
};

struct DigestCase {
  const char* name;
  std::size_t size;
  std::string failure;
};

class AzureDigestTest : public AzureUploadTest, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(AzureDigestTest, ChangedBytesAreRefusedAndLastWeeksBlobStays) {
  Azurite::CreateContainer(platform_, container_);
  Azurite::PutBlob(platform_, container_, "Sales_Mon.zip", "last week");
  ChangingFilePlatform changing;
  changing.AddFile("D:\\Backup\\Sales_Mon.zip", Content(GetParam().size, 0));
  const CopyOutcome outcome = Upload(Settings(), "D:\\Backup\\Sales_Mon.zip", &changing);
  ASSERT_TRUE(outcome.failure);
  EXPECT_TRUE(outcome.failure->starts_with(GetParam().failure)) << *outcome.failure;
  EXPECT_EQ(Blob("Sales_Mon.zip"), "last week");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AzureDigestTest,
    ::testing::Values(
        DigestCase{"PutBlob", 3000, "Sales_Mon.zip: Put Blob: Azure answered 400 Md5Mismatch"},
        DigestCase{"PutBlock", 6000,
                   "Sales_Mon.zip: Put Block 1 of 6: Azure answered 400 Md5Mismatch"}),
    CaseName());

// --- Two uploads of one name at once -----------------------------------------------

// Two runs (two computers sharing the container, or one started by hand
// beside the scheduled one) upload a blob of one name at once, each in
// blocks: the blob is one of the two archives, byte for byte, never a mix of
// their blocks, and a run whose archive is not the blob reports success only
// if its list was committed, whole, before the other's.
TEST_F(AzureUploadTest, TwoUploadsOfOneNameAtOnceNeverMix) {
  Azurite::CreateContainer(platform_, container_);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string stem = "Sales_" + std::to_string(round);
    TempFolder folders[2];
    std::string archives[2];
    std::string zips[2];
    for (std::size_t run = 0; run < 2; ++run) {
      archives[run] = Content(40000, run + 1);
      zips[run] = PathText(folders[run].Path() / FsName(stem + ".zip"));
      std::ofstream(folders[run].Path() / FsName(stem + ".zip"), std::ios::binary) << archives[run];
    }
    CopyOutcome outcomes[2];
    {
      std::vector<std::jthread> runs;
      for (std::size_t run = 0; run < 2; ++run) {
        runs.emplace_back([&, run] {
          SystemPlatform platform = testing::RootPlatform();
          outcomes[run] = Upload(Settings(), zips[run], &platform);
        });
      }
    }
    const std::string blob = Blob(stem + ".zip");
    ASSERT_TRUE(blob == archives[0] || blob == archives[1])
        << "a blob of " << blob.size() << " bytes that is neither archive";
    const std::size_t winner = blob == archives[0] ? 0 : 1;
    EXPECT_EQ(outcomes[winner].failure, std::nullopt) << *outcomes[winner].failure;
    if (outcomes[1 - winner].failure) {
      EXPECT_TRUE(outcomes[1 - winner].failure->starts_with(stem + ".zip: Put Block"))
          << *outcomes[1 - winner].failure;
    }
  }
}

// --- A service that breaks off -----------------------------------------------------

struct FaultCase {
  const char* name;
  std::string stem;  // "stall" or "reset" in it breaks the requests
  std::size_t size;
  std::string failureStart;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class AzureFaultTest : public AzureUploadTest, public ::testing::WithParamInterface<FaultCase> {};

// The proxy breaks a Put Blob half-way, and of a blob in blocks every
// block after the first: the upload ends by itself, within its limits,
// and last week's blob of the name is whole, new blocks never committed.
TEST_P(AzureFaultTest, ABrokenUploadEndsAndLeavesLastWeeksBlobWhole) {
  const std::string zip = GetParam().stem + ".zip";
  Azurite::CreateContainer(platform_, container_);
  Azurite::PutBlob(platform_, container_, zip, "last week");
  const CopyOutcome outcome =
      Upload(Settings(Azurite::FaultyContainerAddress(container_),
                      Azurite::ContainerSas(container_, "cw", Now() + days{30})),
             WriteSet(GetParam().stem, {GetParam().size}), nullptr, kBreakingLimits);
  ASSERT_TRUE(outcome.failure);
  EXPECT_TRUE(outcome.failure->starts_with(GetParam().failureStart)) << *outcome.failure;
  EXPECT_EQ(Blob(zip), "last week");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AzureFaultTest,
    ::testing::Values(FaultCase{"PutBlobStalls", "Sales-stall_Mon", 3000, "Sales-stall_Mon.zip: "},
                      FaultCase{"PutBlobIsReset", "Sales-reset_Mon", 3000, "Sales-reset_Mon.zip: "},
                      FaultCase{"ASecondBlockStalls", "Sales-stall_Mon", 3000 + 4096,
                                "Sales-stall_Mon.zip: Put Block 2 of 7: "},
                      FaultCase{"ASecondBlockIsReset", "Sales-reset_Mon", 3000 + 4096,
                                "Sales-reset_Mon.zip: Put Block 2 of 7: "}),
    CaseName());

}  // namespace
}  // namespace backup
