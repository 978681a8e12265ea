// How the set's requests are scheduled and how a failure ends them, the
// same for both storage services' writers: against moto_server and Azurite,
// each with parts of its own size (S3 takes no part under 5 MiB).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "distribution/storage/azure/azure_upload.h"
#include "distribution/storage/s3/s3_upload.h"
#include "platform/system_platform.h"
#include "production/volume_set.h"
#include "tests/distribution/holding_platform.h"
#include "tests/support/azurite.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"
#include "tests/support/root_platform.h"
#include "tests/support/s3_admin.h"
#include "tests/support/storage_servers.h"
#include "tests/support/test_folders.h"

namespace backup {
namespace {

using testing::HoldingPlatform;
using testing::VariedBytes;

constexpr char kZip[] = "D:\\Backup\\Sales_Mon.zip";

// A storage service as the tests see it: a store of its own for each test,
// the upload into it, and what a reader finds there.
class Store {
 public:
  virtual ~Store() = default;
  // The length of a part; a file up to a fifth longer goes whole.
  virtual std::uint64_t Part() const = 0;
  // The name of a part's request in a failure.
  virtual std::string PartRequest() const = 0;
  virtual CopyOutcome Upload(Platform& platform, int atOnce) = 0;
  // Writes an object as another client would.
  virtual void Put(const std::string& name, const std::string& bytes) = 0;
  // The object's bytes; none when there is none.
  virtual std::optional<std::string> Get(const std::string& name) = 0;
  // Uploads begun and neither committed nor abandoned, that the service
  // keeps (and charges for).
  virtual int OpenUploads() = 0;

  UploadSizes Sizes(int atOnce) const { return {Part() + Part() / 5, Part(), atOnce}; }
};

class S3Store final : public Store {
 public:
  S3Store() : bucket_(testing::UniqueName("t")) { admin_.CreateBucket(bucket_); }
  std::uint64_t Part() const override { return 5ull << 20; }
  std::string PartRequest() const override { return "UploadPart"; }
  CopyOutcome Upload(Platform& platform, int atOnce) override {
    return UploadToS3(platform, testing::S3Settings(bucket_), kZip, TransferLimits{}, Sizes(atOnce),
                      SystemNow);
  }
  void Put(const std::string& name, const std::string& bytes) override {
    admin_.PutObject(bucket_, name, bytes);
  }
  std::optional<std::string> Get(const std::string& name) override {
    return admin_.GetObject(bucket_, name);
  }
  int OpenUploads() override { return admin_.OpenUploads(bucket_); }

 private:
  testing::S3Admin admin_;
  const std::string bucket_;
};

class AzureStore final : public Store {
 public:
  AzureStore()
      : container_(testing::UniqueContainerName(
            ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    testing::Azurite::CreateContainer(platform_, container_);
  }
  std::uint64_t Part() const override { return 1024; }
  std::string PartRequest() const override { return "Put Block"; }
  CopyOutcome Upload(Platform& platform, int atOnce) override {
    SettingsStore settings;
    settings.Store("azureupload", "Y");
    settings.Store("AzureSasUrl", testing::Azurite::ContainerAddress(container_) + "?" +
                                      testing::Azurite::ContainerSas(
                                          container_, "cw", SystemNow() + std::chrono::days{30}));
    return UploadToAzure(platform, settings, kZip, TransferLimits{}, Sizes(atOnce), SystemNow);
  }
  void Put(const std::string& name, const std::string& bytes) override {
    testing::Azurite::PutBlob(platform_, container_, name, bytes);
  }
  std::optional<std::string> Get(const std::string& name) override {
    const HttpAnswer answer = testing::Azurite::GetBlob(container_, name);
    if (answer.status == 200) return answer.body;
    return std::nullopt;
  }
  // Blocks never committed are no part of any blob, and Azure discards
  // them: nothing an upload leaves is kept.
  int OpenUploads() override { return 0; }

 private:
  SystemPlatform platform_ = testing::RootPlatform();
  const std::string container_;
};

struct ServiceCase {
  std::string name;
  friend void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }
  std::unique_ptr<Store> (*make)();
};

class ChunkedUploadTest : public ::testing::TestWithParam<ServiceCase> {
 protected:
  ChunkedUploadTest() : store_(GetParam().make()), part_(store_->Part()) {}

  std::string Ended(const std::string& path) const {
    return path + " ended before the part to send did";
  }

  std::unique_ptr<Store> store_;
  const std::uint64_t part_;
  HoldingPlatform platform_;
};

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// The set's requests run side by side and may end in any order: the first
// volume's whole request waits until the archive's has ended and the second
// volume's last part was sent, and that volume's first part until its other
// parts were. Sent one after another, the upload would never end; every
// file arrives whole, the volume's parts in their order.
TEST_P(ChunkedUploadTest, RequestsOfTheSetRunSideBySideAndEndInAnyOrder) {
  const std::string z01 = VolumePath(kZip, 1), z02 = VolumePath(kZip, 2);
  platform_.AddFile(z01, VariedBytes(1000));
  platform_.AddFile(z02,
                    VariedBytes(static_cast<std::size_t>(2 * part_ + part_ / 2) + 3).substr(3));
  platform_.AddFile(kZip, VariedBytes(1005).substr(5));
  platform_.Hold({z01, 0}, [&](const HoldingPlatform& p) {
    return p.Sent({kZip, 0}) && p.Sent({z02, 2 * part_});
  });
  platform_.Hold({z02, 0}, [&](const HoldingPlatform& p) {
    return p.Sent({z02, part_}) && p.Sent({z02, 2 * part_});
  });
  EXPECT_EQ(store_->Upload(platform_, 4).failure, std::nullopt);
  for (const std::string& path : {z01, z02, std::string(kZip)}) {
    EXPECT_TRUE(store_->Get(NameOf(path)) == platform_.files[path].content) << path;
  }
  EXPECT_EQ(store_->OpenUploads(), 0);
}

// A set whose second volume ends before its listed length: the failure
// names it and its first part, though its second part, sent beside it, may
// fail first; its upload is abandoned; no request is started for the files
// after it, whose objects of last week stay, as does its own. Two requests
// at a time, and the first volume's request waits until the second
// volume's parts are queued ahead of the other files.
TEST_P(ChunkedUploadTest, AFailedFileInTheMiddleEndsTheSetAndIsNamed) {
  const std::vector<std::string> set = {VolumePath(kZip, 1), VolumePath(kZip, 2),
                                        VolumePath(kZip, 3), kZip};
  for (const std::string& path : set) {
    store_->Put(NameOf(path), "last week's " + NameOf(path));
    platform_.AddFile(path, VariedBytes(1000 + path.size()));
  }
  platform_.files[set[1]] = {VariedBytes(static_cast<std::size_t>(part_ * 3 / 5)), part_ * 12 / 5};
  platform_.Hold({set[0], 0}, [&](const HoldingPlatform& p) { return p.Began({set[1], 0}) > 0; });
  const CopyOutcome outcome = store_->Upload(platform_, 2);
  EXPECT_EQ(outcome.failure,
            "Sales_Mon.z02: " + store_->PartRequest() + " 1 of 3: " + Ended(set[1]));
  EXPECT_EQ(store_->OpenUploads(), 0);
  EXPECT_TRUE(store_->Get(NameOf(set[0])) == platform_.files[set[0]].content);
  for (std::size_t i = 1; i < set.size(); ++i) {
    EXPECT_EQ(store_->Get(NameOf(set[i])), "last week's " + NameOf(set[i]));
  }
  for (const std::string& opened : platform_.JournalOf("OpenForReading")) {
    EXPECT_TRUE(opened.find(set[2]) == std::string::npos && opened.find(kZip) == std::string::npos)
        << opened;
  }
}

// A file in parts that fails half-way is abandoned: nothing of it is kept,
// and the object of the previous week stays. The archive ends 1.6 parts
// into the 2.4 its set's listing gave it, as a file that another program
// cut short would.
TEST_P(ChunkedUploadTest, FailureHalfWayLeavesLastWeeksObject) {
  store_->Put("Sales_Mon.zip", "last week's archive");
  platform_.AddFile(VolumePath(kZip, 1), VariedBytes(1000));
  platform_.files[kZip] = {VariedBytes(static_cast<std::size_t>(part_ * 8 / 5)), part_ * 12 / 5};
  const CopyOutcome outcome = store_->Upload(platform_, 4);
  const std::string ended = ": " + Ended(kZip);
  const std::string request = "Sales_Mon.zip: " + store_->PartRequest();
  EXPECT_TRUE(outcome.failure == request + " 2 of 3" + ended ||
              outcome.failure == request + " 3 of 3" + ended)
      << outcome.failure.value_or("");
  EXPECT_EQ(store_->OpenUploads(), 0);
  EXPECT_EQ(store_->Get("Sales_Mon.zip"), "last week's archive");
  EXPECT_TRUE(store_->Get("Sales_Mon.z01") == platform_.files[VolumePath(kZip, 1)].content);
}

INSTANTIATE_TEST_SUITE_P(
    Services, ChunkedUploadTest,
    ::testing::Values(
        ServiceCase{"S3", [] { return std::unique_ptr<Store>(std::make_unique<S3Store>()); }},
        ServiceCase{"Azure",
                    [] { return std::unique_ptr<Store>(std::make_unique<AzureStore>()); }}),
    testing::CaseName());

}  // namespace
}  // namespace backup
