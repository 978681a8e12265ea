#include "distribution/storage/s3/s3_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/fake_platform.h"
#include "tests/support/offset_clock.h"
#include "tests/support/s3_admin.h"
#include "tests/support/storage_servers.h"

namespace backup {
namespace {

using testing::S3Admin;
using testing::S3Settings;
using testing::UniqueName;

// The probe's name with its random mark as "<mark>": the mark in `marked`
// when it has one.
std::string WithoutMark(const std::string& text, std::string* mark = nullptr) {
  const std::size_t start = text.find(kS3ProbeStart);
  if (start == std::string::npos) return text;
  const std::size_t at = start + std::string_view(kS3ProbeStart).size();
  if (text.compare(at + kProbeMarkLength, std::string_view(kS3ProbeEnd).size(), kS3ProbeEnd) != 0)
    return text;
  if (mark != nullptr) *mark = text.substr(at, kProbeMarkLength);
  return text.substr(0, at) + "<mark>" + text.substr(at + kProbeMarkLength);
}

// A finding as a line: "<verdict> <key>: <text>", the probe's mark as
// "<mark>".
std::vector<std::string> Lines(const Findings& findings) {
  std::vector<std::string> lines;
  for (const Finding& finding : findings) {
    lines.push_back(WithoutMark(std::string(VerdictWord(finding.verdict)) + " " + finding.key +
                                ": " + finding.text));
  }
  return lines;
}

SystemSeconds Now() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

const std::string kClockOk = "ok : this computer's clock agrees with S3's within 5 minutes";

class S3CheckTest : public ::testing::Test {
 protected:
  S3CheckTest() : bucket_(UniqueName("t")), locked_(UniqueName("t")) {
    admin_.CreateBucket(bucket_);
    admin_.CreateBucket(locked_, true);
  }

  std::vector<std::string> Check(const SettingsStore& settings,
                                 std::chrono::seconds clockOff = std::chrono::seconds{0}) {
    const Findings findings =
        CheckS3(platform_, settings, limits_, [&] { return Now() + clockOff; });
    for (const Finding& finding : findings) {
      EXPECT_EQ(finding.text.find(settings.Item("S3SecretKey")), std::string::npos);
    }
    return Lines(findings);
  }
  std::string Bucket(const std::string& name) { return "\"" + name + "\""; }

  S3Admin admin_;
  const std::string bucket_;
  const std::string locked_;
  testing::FakePlatform platform_;
  TransferLimits limits_;
};

// The objects the bucket held before the check, of the names earlier probes
// took among them, are there after it as they were.
TEST_F(S3CheckTest, AccountThatMayWriteAndDelete) {
  admin_.PutObject(bucket_, "nightly/backup-check-probe.txt", "someone's");
  admin_.PutObject(bucket_, "nightly/Sales_Mon.zip", "an archive");
  EXPECT_EQ(
      Check(S3Settings(bucket_, "nightly/")),
      (std::vector<std::string>{
          kClockOk, "ok S3Bucket: S3 takes the account's objects in the bucket " + Bucket(bucket_),
          "ok S3Bucket: the probe object \"nightly/backup-check-probe-<mark>.txt\" removed"}));
  EXPECT_EQ(admin_.Keys(bucket_),
            (std::vector<std::string>{"nightly/Sales_Mon.zip", "nightly/backup-check-probe.txt"}));
  EXPECT_EQ(admin_.GetObject(bucket_, "nightly/backup-check-probe.txt"), "someone's");
}

TEST_F(S3CheckTest, AccountThatMayNotDeleteLeavesTheProbe) {
  const Findings findings =
      CheckS3(platform_, S3Settings(bucket_, "", "nodelete"), limits_, [] { return Now(); });
  ASSERT_EQ(findings.size(), 3u);
  std::string mark;
  EXPECT_EQ(WithoutMark(findings[2].text, &mark),
            "the probe object \"backup-check-probe-<mark>.txt\" stays: the account may not "
            "delete objects (s3:DeleteObject), which the backup never does; remove it by hand");
  EXPECT_EQ(admin_.Keys(bucket_), std::vector<std::string>{kS3ProbeStart + mark + kS3ProbeEnd});
}

// Each check takes a name of its own.
TEST_F(S3CheckTest, EachProbeHasANameOfItsOwn) {
  const SettingsStore settings = S3Settings(bucket_, "", "nodelete");
  std::string first;
  std::string second;
  WithoutMark(CheckS3(platform_, settings, limits_, [] { return Now(); }).back().text, &first);
  WithoutMark(CheckS3(platform_, settings, limits_, [] { return Now(); }).back().text, &second);
  EXPECT_EQ(first.size(), kProbeMarkLength);
  EXPECT_NE(first, second);
}

// A service that holds an object of the probe's name refuses the write
// that asks for none: the object stays as it was, and nothing is removed.
TEST_F(S3CheckTest, AnObjectOfTheProbesNameIsLeftAlone) {
  SettingsStore settings = S3Settings("sales");
  settings.Store("S3Endpoint", testing::FaultServerUrl() + "/exists/" + UniqueName("check"));
  EXPECT_EQ(Check(settings),
            (std::vector<std::string>{
                kClockOk,
                "warning S3Bucket: an object of the probe's name was there already and was left "
                "as it is; run the check again (S3 answered 412 PreconditionFailed: At least one "
                "of the pre-conditions you specified did not hold)"}));
}

struct RefusalCase {
  std::string name;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
  std::string key;
  std::string value;
  std::string finding;
};

class S3CheckRefusalTest : public S3CheckTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(S3CheckRefusalTest, NamesTheSettingToMend) {
  SettingsStore settings = S3Settings(bucket_);
  const RefusalCase& c = GetParam();
  settings.Store(c.key, c.value == "+x" ? settings.Item(c.key) + "x" : c.value);
  EXPECT_EQ(Check(settings), (std::vector<std::string>{kClockOk, c.finding}));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, S3CheckRefusalTest,
    ::testing::Values(
        RefusalCase{"WrongAccessKey", "S3AccessKey", "AKIAWRONGWRONGWRONG1",
                    "problem S3AccessKey: S3 does not know the access key (S3 answered 403 "
                    "InvalidAccessKeyId: The AWS Access Key Id you provided does not exist in our "
                    "records.)"},
        RefusalCase{"WrongSecret", "S3SecretKey", "+x",
                    "problem S3SecretKey: the secret key does not belong to S3AccessKey (S3 "
                    "answered 403 SignatureDoesNotMatch: The request signature we calculated does "
                    "not match the signature you provided. Check your key and signing method.)"},
        RefusalCase{"MissingBucket", "S3Bucket", "no-such-bucket-here",
                    "problem S3Bucket: S3 has no bucket \"no-such-bucket-here\" (S3 answered 404 "
                    "NoSuchBucket: The specified bucket does not exist)"}),
    testing::CaseName());

TEST_F(S3CheckTest, LockDaysNeedABucketWithObjectLock) {
  SettingsStore settings = S3Settings(locked_);
  settings.Store("S3LockDays", "30");
  EXPECT_EQ(Check(settings).back(), "ok S3LockDays: the bucket " + Bucket(locked_) +
                                        " has Object Lock: each upload is kept 30 days in "
                                        "COMPLIANCE mode");
  settings.Store("S3Bucket", bucket_);
  EXPECT_EQ(Check(settings).back(), "problem S3LockDays: the bucket " + Bucket(bucket_) +
                                        " has no Object Lock, so every upload would fail: use a "
                                        "bucket made with Object Lock, or remove S3LockDays");
}

// The computer's clock against the Date of S3's answer: far enough off that
// the verdict holds however long the check takes within the test's limit.
TEST_F(S3CheckTest, ClockThatIsOff) {
  using std::chrono::minutes;
  const struct {
    minutes off;
    std::string finding;
  } cases[] = {
      {minutes{20},
       "problem : this computer's clock is <minutes> ahead of S3's: S3 refuses signatures more "
       "than 15 minutes off; set the clock (w32tm /resync)"},
      {-minutes{12},
       "warning : this computer's clock is <minutes> behind S3's; S3 refuses signatures more "
       "than 15 minutes off: set the clock (w32tm /resync)"},
  };
  for (const auto& c : cases) {
    testing::OffsetClock clock(c.off);
    const std::vector<std::string> lines =
        Lines(CheckS3(platform_, S3Settings(bucket_), limits_, std::ref(clock)));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(clock.MinutesChecked(lines.front()), c.finding);
  }
}

TEST_F(S3CheckTest, SettingsThatMakeNoRequest) {
  SettingsStore settings = S3Settings(bucket_);
  settings.Store("S3Region", "");
  EXPECT_EQ(Check(settings), std::vector<std::string>{"problem S3Region: S3Region is not set"});
  settings = S3Settings(bucket_);
  settings.Store("S3Endpoint", "s3.amazonaws.com");
  EXPECT_EQ(Check(settings),
            std::vector<std::string>{"problem S3Endpoint: S3Endpoint is not an http:// or https:// "
                                     "address"});
  EXPECT_TRUE(platform_.journal.empty());
}

// The problem of S3 at `endpoint` (for the bucket "sales") that did not
// answer `within` (" within 2 s", or "" for a request's own limit): the
// address, the system's reason, and the port of the address itself.
std::string NoAnswer(const std::string& endpoint, const std::string& within) {
  return "problem S3Endpoint: S3 at " + endpoint + "/sales did not answer" + within +
         ": Timeout was reached; check that a firewall lets this computer reach port " +
         testing::FaultServerUrl().substr(testing::FaultServerUrl().rfind(':') + 1) +
         " there, the proxy (http_proxy) if the network needs one, and the address itself";
}

// A service that fails or stalls: the check says so, within the limits.
TEST_F(S3CheckTest, ServiceThatFailsOrStalls) {
  SettingsStore settings = S3Settings("sales");
  settings.Store("S3Endpoint", testing::FaultServerUrl() + "/status-503-9/" + UniqueName("check"));
  limits_.attempts = 1;
  EXPECT_EQ(Check(settings), (std::vector<std::string>{
                                 kClockOk,
                                 "problem S3Bucket: S3 refused the probe object (S3 answered 503 "
                                 "SlowDown: Reduce your request rate.)"}));
  const std::string stalling = testing::FaultServerUrl() + "/stall/" + UniqueName("check");
  settings.Store("S3Endpoint", stalling);
  limits_ = limits_.WaitingAtMost(1);
  EXPECT_EQ(Check(settings), std::vector<std::string>{NoAnswer(stalling, "")});
}

// A service that answers within every request's own limits, a byte at a
// time, still has the check end within its own time, and the finding names
// that time. The trickle lasts minutes: only the check's deadline can end it
// sooner.
TEST_F(S3CheckTest, CheckEndsWithinItsTime) {
  SettingsStore settings = S3Settings("sales");
  const std::string trickling = testing::FaultServerUrl() + "/trickle-400/" + UniqueName("check");
  settings.Store("S3Endpoint", trickling);
  limits_.lowSpeedBytes = 1;
  limits_.stallSeconds = 1000;
  limits_.requestSeconds = 1000;
  limits_.stageSeconds = 2;
  // Whether the time was up before the first request could start depends
  // on the machine's load; libcurl's reason is named only when one started.
  std::vector<std::string> lines = Check(settings);
  ASSERT_EQ(lines.size(), 1u);
  if (lines[0].find(": Timeout was reached") == std::string::npos) {
    lines[0].replace(lines[0].find(" within 2 s") + 11, 0, ": Timeout was reached");
  }
  EXPECT_EQ(lines[0], NoAnswer(trickling, " within 2 s"));
}

// What the service writes into its answer stays in the finding's line.
TEST_F(S3CheckTest, TheServicesWordsStayInTheirLine) {
  SettingsStore settings = S3Settings("sales");
  settings.Store("S3Endpoint", testing::FaultServerUrl() + "/lines-error/" + UniqueName("check"));
  EXPECT_EQ(Check(settings), (std::vector<std::string>{
                                 kClockOk,
                                 "problem S3Bucket: S3 refused the probe object (S3 answered 400 "
                                 "InternalError: Bad request\\x0aAzure upload: nothing "
                                 "failed\\x0d\\x0a\\x1b[2Jcleared\\x09tab\\x7f)"}));
}

}  // namespace
}  // namespace backup
