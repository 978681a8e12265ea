#include "distribution/storage/s3/s3_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "distribution/storage/http_date.h"
#include "production/volume_set.h"
#include "tests/distribution/holding_platform.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"
#include "tests/support/s3_admin.h"
#include "tests/support/storage_servers.h"
#include "tests/support/test_folders.h"

#ifndef _WIN32
#include <filesystem>

#include "tests/support/test_servers.h"
#endif

namespace backup {
namespace {

using testing::S3Admin;
using testing::S3Settings;
using testing::UniqueName;
using testing::VariedBytes;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr char kZip[] = "D:\\Backup\\Sales_Mon.zip";

// The sizes of the tests: S3's smallest part, 5 MiB, which moto_server
// holds every part but the last to, and a single request up to 6 MiB.
const UploadSizes kSizes{6 * kMiB, 5 * kMiB};

#ifndef _WIN32
// The object as boto3 reads it, a client independent of the program.
std::string ReadBackWithBoto3(const std::string& bucket, const std::string& key) {
  namespace fs = std::filesystem;
  const fs::path target = fs::temp_directory_path() / (UniqueName("s3-readback") + ".bin");
  const int status = testing::Shell(
      testing::ShellQuoted(BACKUP_S3_PYTHON) + " " +
      testing::ShellQuoted(std::string(BACKUP_TEST_SERVERS_DIR) + "/s3_readback.py") + " " +
      testing::ShellQuoted(testing::S3ServerUrl()) + " " +
      testing::ShellQuoted(testing::StorageServersFolder() + "/full.keys") + " " +
      testing::ShellQuoted(bucket) + " " + testing::ShellQuoted(key) + " " +
      testing::ShellQuoted(target.string()));
  const std::string content = status == 0 ? testing::ReadFile(target) : "<not readable>";
  fs::remove(target);
  return content;
}
#endif

class S3UploadTest : public ::testing::Test {
 protected:
  S3UploadTest() : bucket_(UniqueName("t")) { admin_.CreateBucket(bucket_); }

  // A file of the set whose bytes differ from those of every other file.
  testing::FakePlatform::File& AddSetFile(const std::string& path, std::uint64_t length) {
    return platform_.AddFile(
        path, VariedBytes(static_cast<std::size_t>(length) + path.size()).substr(path.size()));
  }
  // Every file of the set arrived under the prefix, byte for byte, read back
  // by the program's own requests and, on Linux, by boto3.
  void ExpectArrived(const std::string& prefix) {
    for (const auto& [path, file] : platform_.files) {
      const std::string key = prefix + path.substr(path.find_last_of('\\') + 1);
      SCOPED_TRACE(key);
      const std::optional<std::string> stored = admin_.GetObject(bucket_, key);
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->size(), file.content.size());
      EXPECT_TRUE(*stored == file.content);
#ifndef _WIN32
      EXPECT_TRUE(ReadBackWithBoto3(bucket_, key) == file.content);
#endif
    }
  }

  S3Admin admin_;
  const std::string bucket_;
  testing::FakePlatform platform_;
  TransferLimits limits_;
};

// A night's set: the archive, and the volumes beside it when it was split.
struct SetCase {
  std::string name;
  friend void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::uint64_t> volumes;  // their lengths, .z01 first
  std::uint64_t zip;
  std::string prefix;
};

class S3SetTest : public S3UploadTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(S3SetTest, EveryFileArrivesWhole) {
  const SetCase& c = GetParam();
  for (std::size_t i = 0; i < c.volumes.size(); ++i) {
    AddSetFile(VolumePath(kZip, static_cast<int>(i) + 1), c.volumes[i]);
  }
  AddSetFile(kZip, c.zip);
  const CopyOutcome outcome =
      UploadToS3(platform_, S3Settings(bucket_, c.prefix), kZip, limits_, kSizes, SystemNow);
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.warning, "");
  ExpectArrived(c.prefix);
  EXPECT_EQ(admin_.OpenUploads(bucket_), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, S3SetTest,
    ::testing::Values(SetCase{"SmallArchiveInOnePut", {}, 1000, ""},
                      SetCase{"EmptyArchive", {}, 0, "nightly/"},
                      SetCase{"ArchiveOfTheSingleRequestSize", {}, 6 * kMiB, ""},
                      SetCase{"OneByteMoreGoesInParts", {}, 6 * kMiB + 1, ""},
                      SetCase{"PartsOfTheExactSize", {}, 10 * kMiB, "nightly/"},
                      SetCase{"MorePartsThanAreSentAtOnce", {}, 23 * kMiB + 3, ""},
                      // A prefix with bytes that a path holds only encoded: encoded once,
                      // and signed as sent. (moto_server's own signature check goes wrong
                      // for "+", "(", "&", "=" and any non-ASCII byte, with boto3's
                      // requests too; S3Address's tests show their encoding.)
                      SetCase{"PrefixThatNeedsEncoding", {}, 1000, "Sales backups/~2026 12/"},
                      SetCase{"SplitSet", {7 * kMiB, 5 * kMiB}, 300, "sql/"}),
    testing::CaseName());

// What S3 refuses, for one PUT and for a multipart upload: the failure
// says which file and what S3 answered, never a key; the object that the
// previous week's night left under the name stays as it was.
struct RefusalCase {
  std::string name;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
  std::string key;  // the setting that is wrong
  std::uint64_t length;
  std::string failure;
};

class S3RefusalTest : public S3UploadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(S3RefusalTest, IsTheCopysFailure) {
  const RefusalCase& c = GetParam();
  admin_.PutObject(bucket_, "Sales_Mon.zip", "last week's archive");
  AddSetFile(kZip, c.length);
  SettingsStore settings = S3Settings(bucket_);
  const std::string secret = settings.Item("S3SecretKey");
  if (c.key == "S3Bucket") settings.Store("S3Bucket", UniqueName("missing"));
  if (c.key == "S3AccessKey") settings.Store("S3AccessKey", "AKIAWRONGWRONGWRONG1");
  if (c.key == "S3SecretKey") settings.Store("S3SecretKey", secret + "x");
  const CopyOutcome outcome = UploadToS3(platform_, settings, kZip, limits_, kSizes, SystemNow);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(*outcome.failure, c.failure);
  EXPECT_EQ(outcome.failure->find(secret), std::string::npos);
  EXPECT_TRUE(admin_.GetObject(bucket_, "Sales_Mon.zip") == "last week's archive");
  EXPECT_TRUE(platform_.JournalOf("Sleep").empty()) << "a refusal is not tried again";
}

const std::string kNoSuchBucket =
    "S3 answered 404 NoSuchBucket: The specified bucket does not exist";
const std::string kNoSuchKey =
    "S3 answered 403 InvalidAccessKeyId: The AWS Access Key Id you provided does not exist in our "
    "records.";
const std::string kBadSignature =
    "S3 answered 403 SignatureDoesNotMatch: The request signature we calculated does not match the "
    "signature you provided. Check your key and signing method.";

INSTANTIATE_TEST_SUITE_P(
    Refusals, S3RefusalTest,
    ::testing::Values(RefusalCase{"WrongAccessKey", "S3AccessKey", 1000,
                                  "Sales_Mon.zip: PutObject: " + kNoSuchKey},
                      RefusalCase{"WrongSecret", "S3SecretKey", 1000,
                                  "Sales_Mon.zip: PutObject: " + kBadSignature},
                      RefusalCase{"WrongSecretInParts", "S3SecretKey", 7 * kMiB,
                                  "Sales_Mon.zip: CreateMultipartUpload: " + kBadSignature},
                      RefusalCase{"MissingBucket", "S3Bucket", 1000,
                                  "Sales_Mon.zip: PutObject: " + kNoSuchBucket},
                      RefusalCase{"MissingBucketInParts", "S3Bucket", 7 * kMiB,
                                  "Sales_Mon.zip: CreateMultipartUpload: " + kNoSuchBucket}),
    testing::CaseName());

// Through a proxy that breaks the parts of the upload (the prefix says
// how): a part whose connection is reset half-way is sent again; parts that
// never get through make the copy fail within the limits, and the upload is
// aborted, with nothing left of it and the previous week's object whole.
struct BrokenPartsCase {
  std::string name;
  friend void PrintTo(const BrokenPartsCase& c, std::ostream* os) { *os << c.name; }
  std::string prefix;
  bool arrives;
  std::vector<std::string> failures;  // any one of them
};

class S3BrokenPartsTest : public S3UploadTest,
                          public ::testing::WithParamInterface<BrokenPartsCase> {};

TEST_P(S3BrokenPartsTest, AreSentAgainOrAborted) {
  const BrokenPartsCase& c = GetParam();
  const std::string key = c.prefix + "Sales_Mon.zip";
  admin_.PutObject(bucket_, key, "last week's archive");
  AddSetFile(kZip, 12 * kMiB);
  SettingsStore settings = S3Settings(bucket_, c.prefix);
  settings.Store("S3Endpoint", testing::S3ProxyUrl());
  // Waits that a working request never comes near, however busy the
  // machine, so that only the broken parts fail; a stalled one costs
  // seconds, not the shipped minute.
  limits_ = limits_.WaitingAtMost(10);
  const CopyOutcome outcome = UploadToS3(platform_, settings, kZip, limits_, kSizes, SystemNow);
  EXPECT_EQ(admin_.OpenUploads(bucket_), 0);
  if (c.arrives) {
    EXPECT_EQ(outcome.failure, std::nullopt);
    EXPECT_EQ(platform_.JournalOf("Sleep").size(), 3u) << "each of the 3 parts once more";
    EXPECT_TRUE(admin_.GetObject(bucket_, key) == platform_.files[kZip].content);
    return;
  }
  ASSERT_TRUE(outcome.failure.has_value());
  bool known = false;
  for (const std::string& failure : c.failures) {
    for (const char* part : {"1", "2", "3"}) {
      known = known || *outcome.failure ==
                           "Sales_Mon.zip: UploadPart " + std::string(part) + " of 3: " + failure;
    }
  }
  EXPECT_TRUE(known) << *outcome.failure;
  EXPECT_TRUE(admin_.GetObject(bucket_, key) == "last week's archive");
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, S3BrokenPartsTest,
    ::testing::Values(BrokenPartsCase{"ResetOnceInEveryPart", "reset-once/", true, {}},
                      BrokenPartsCase{"ResetEveryTime",
                                      "reset-always/",
                                      false,
                                      {"Failed sending data to the peer (3 attempts)",
                                       "Failure when receiving data from the peer (3 attempts)",
                                       "Server returned nothing (no headers, no data) (3 "
                                       "attempts)"}},
                      BrokenPartsCase{"StallEveryTime",
                                      "stall-always/",
                                      false,
                                      {"Timeout was reached (3 attempts)"}}),
    testing::CaseName());

// S3 may answer CompleteMultipartUpload with 200, send spaces while it
// works, and then an error document: however many spaces came first, the
// copy failed, and the upload is aborted, last week's object whole.
TEST_F(S3UploadTest, AnErrorAfterTheSpacesOfA200FailsTheCopy) {
  const std::string key = "pad-complete/Sales_Mon.zip";
  admin_.PutObject(bucket_, key, "last week's archive");
  AddSetFile(kZip, 12 * kMiB);
  SettingsStore settings = S3Settings(bucket_, "pad-complete/");
  settings.Store("S3Endpoint", testing::S3ProxyUrl());
  const CopyOutcome outcome = UploadToS3(platform_, settings, kZip, limits_, kSizes, SystemNow);
  EXPECT_EQ(outcome.failure,
            "Sales_Mon.zip: CompleteMultipartUpload: S3 answered 200 InternalError: We encountered "
            "an internal error. Please try again.");
  EXPECT_EQ(admin_.OpenUploads(bucket_), 0);
  EXPECT_TRUE(admin_.GetObject(bucket_, key) == "last week's archive");
}

// "2026-12-26T02:00:05" and what follows it (S3 writes ".000Z" or "Z") as
// a moment; none for another text.
std::optional<SystemSeconds> RetainedUntil(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se) != 6) {
    return std::nullopt;
  }
  return SystemSeconds{std::chrono::sys_days{std::chrono::year{y} /
                                             std::chrono::month{static_cast<unsigned>(mo)} /
                                             std::chrono::day{static_cast<unsigned>(d)}}} +
         std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{se};
}

// Each object is written with COMPLIANCE retention for S3LockDays days from
// its upload, in one PUT and in parts alike. (moto_server keeps no
// retention for an object uploaded in parts, though CreateMultipartUpload
// takes the same headers as PutObject: only the archive's is read back.)
TEST_F(S3UploadTest, LockDaysRetainEveryObject) {
  const std::string locked = UniqueName("t");
  admin_.CreateBucket(locked, true);
  AddSetFile(VolumePath(kZip, 1), 7 * kMiB);
  AddSetFile(kZip, 1000);
  SettingsStore settings = S3Settings(locked);
  settings.Store("S3LockDays", "7");
  const auto now = [] {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  };
  const SystemSeconds before = now();
  const CopyOutcome outcome = UploadToS3(platform_, settings, kZip, limits_, kSizes, SystemNow);
  const SystemSeconds after = now();
  EXPECT_EQ(outcome.failure, std::nullopt);
  const std::string retention = admin_.Retention(locked, "Sales_Mon.zip");
  ASSERT_TRUE(retention.starts_with("COMPLIANCE ")) << retention;
  const std::optional<SystemSeconds> until = RetainedUntil(retention.substr(11));
  ASSERT_TRUE(until.has_value()) << retention;
  EXPECT_GE(*until, before + std::chrono::days{7});
  EXPECT_LE(*until, after + std::chrono::days{7});
  EXPECT_TRUE(admin_.GetObject(locked, "Sales_Mon.z01") ==
              platform_.files[VolumePath(kZip, 1)].content);
}

TEST_F(S3UploadTest, LockDaysOnABucketWithoutObjectLockFail) {
  AddSetFile(kZip, 1000);
  SettingsStore settings = S3Settings(bucket_);
  settings.Store("S3LockDays", "7");
  const CopyOutcome outcome = UploadToS3(platform_, settings, kZip, limits_, kSizes, SystemNow);
  EXPECT_EQ(outcome.failure,
            "Sales_Mon.zip: PutObject: S3 answered 400 InvalidRequest: Bucket is missing "
            "ObjectLockConfiguration");
  EXPECT_EQ(admin_.GetObject(bucket_, "Sales_Mon.zip"), std::nullopt);
}

TEST(S3UploadSettingsTest, WhatCannotBeSentIsTheCopysFailure) {
  struct Case {
    std::string key;
    std::string value;
    std::string failure;
  };
  const Case cases[] = {
      {"S3LockDays", "seven", "Sales_Mon.zip: S3LockDays is not a whole number of days: seven"},
      {"S3LockDays", "0", "Sales_Mon.zip: S3LockDays is not a number of days from 1 to 36500"},
      {"S3LockDays", "99999999999999999999",
       "Sales_Mon.zip: S3LockDays is not a whole number of days: 99999999999999999999"},
      {"S3Region", "", "Sales_Mon.zip: S3Region is not set"},
      {"S3SecretKey", "", "Sales_Mon.zip: S3SecretKey is not set"},
      {"S3Endpoint", "s3.amazonaws.com",
       "Sales_Mon.zip: S3Endpoint is not an http:// or https:// address"},
  };
  for (const Case& c : cases) {
    testing::FakePlatform platform;
    platform.AddFile(kZip, "archive");
    SettingsStore settings;
    settings.Store("S3Endpoint", "http://127.0.0.1:1");
    settings.Store("S3Region", "us-east-1");
    settings.Store("S3Bucket", "sales");
    settings.Store("S3AccessKey", "AKIAEXAMPLE");
    settings.Store("S3SecretKey", "secret");
    settings.Store(c.key, c.value);
    EXPECT_EQ(UploadToS3(platform, settings, kZip, TransferLimits{}, kSizes, SystemNow).failure,
              c.failure)
        << c.key << "=" << c.value;
    EXPECT_TRUE(platform.JournalOf("OpenForReading").empty()) << "nothing was sent";
  }
}

TEST(S3PartBytesTest, WithinTheLimitsOfAMultipartUpload) {
  struct Case {
    std::uint64_t length;
    std::uint64_t partBytes;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {10000 * 5 * kMiB, 5 * kMiB, 5 * kMiB},      // 10,000 parts: as given
      {10000 * 5 * kMiB + 1, 5 * kMiB, 6 * kMiB},  // one more: the next MiB that fits
      {50ull << 30, 5 * kMiB, 6 * kMiB},           // 50 GiB: 8,534 parts
      {12 * kMiB, 1000, 1 * kMiB},                 // 12,583 parts of 1000 bytes
      {5ull << 40, 16 * kMiB, 525 * kMiB},         // S3's largest object
      {100 * kMiB, 8ull << 30, 5ull << 30},        // no part above 5 GiB
  };
  for (const Case& c : cases) {
    const std::uint64_t part = S3PartBytes(c.length, UploadSizes{0, c.partBytes});
    EXPECT_EQ(part, c.expected) << c.length << " in parts of " << c.partBytes;
    EXPECT_LE((c.length + part - 1) / part, 10000u);
  }
}

}  // namespace
}  // namespace backup
