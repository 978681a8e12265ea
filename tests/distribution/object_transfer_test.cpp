#include "distribution/storage/object_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/distribution/failing_read_platform.h"
#include "tests/support/case_name.h"
#include "tests/support/storage_servers.h"
#include "tests/support/test_folders.h"

namespace backup {
namespace {

using testing::FailingReadPlatform;
using testing::FailureText;
using testing::FaultServerUrl;
using testing::UniqueName;
using testing::VariedBytes;

constexpr char kArchive[] = "D:\\Backup\\Sales_Mon.zip";

// The value of the answer's header `name`; empty when it has none.
std::string HeaderOf(const TransferAnswer& answer, const std::string& name) {
  for (const std::string& header : answer.headers) {
    if (header.size() > name.size() && header.compare(0, name.size(), name) == 0 &&
        header[name.size()] == ':') {
      return header.substr(name.size() + 2);
    }
  }
  return "";
}

class TransferTest : public ::testing::Test {
 protected:
  TransferTest() { platform_.AddFile(kArchive, content_); }

  // A PUT of bytes 1000 to 201000 of the archive, to the fault server's
  // `mode` under a path of this test's own.
  TransferRequest PartRequest(const std::string& mode) {
    TransferRequest request;
    request.method = "PUT";
    request.url = FaultServerUrl() + "/" + mode + "/" + UniqueName("transfer") + "/Sales_Mon.zip";
    request.file = FileRange{kArchive, 1000, 200000};
    return request;
  }
  std::string PartDigest() {
    return DigestsOf(std::string_view(content_).substr(1000, 200000)).sha256Hex;
  }
  std::vector<std::string> Pauses() const { return platform_.JournalOf("Sleep"); }

  const std::string content_ = VariedBytes(300000);
  FailingReadPlatform platform_;
  TransferLimits limits_;
};

TEST_F(TransferTest, SendsThePartOfTheFileAndKeepsTheAnswersHeaders) {
  const TransferAnswer answer = Transfer(platform_, PartRequest("ok"), limits_);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(HeaderOf(answer, "X-Body-Length"), "200000");
  EXPECT_EQ(HeaderOf(answer, "X-Body-Sha256"), PartDigest());
  EXPECT_TRUE(Pauses().empty());
}

// Each method reaches the service as itself, with the body from memory.
TEST_F(TransferTest, EachMethodWithABodyFromMemory) {
  struct Case {
    const char* method;
    std::string body;
  };
  for (const Case& c : {Case{"POST", "<CompleteMultipartUpload/>"}, Case{"PUT", ""},
                        Case{"GET", ""}, Case{"DELETE", ""}, Case{"HEAD", ""}}) {
    SCOPED_TRACE(c.method);
    TransferRequest request;
    request.method = c.method;
    request.url = FaultServerUrl() + "/ok/" + UniqueName("method") + "/object";
    request.body = c.body;
    const TransferAnswer answer = Transfer(platform_, request, limits_);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(HeaderOf(answer, "X-Method"), c.method);
    EXPECT_EQ(HeaderOf(answer, "X-Body-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(HeaderOf(answer, "X-Body-Sha256"), DigestsOf(c.body).sha256Hex);
  }
}

// What the service's answer or a broken connection makes of a request.
struct RetryCase {
  std::string name;
  friend void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }
  std::string mode;
  long status;  // 0: no answer, a failure
  std::vector<std::string> pauses;
  // What a request that got no answer fails with: any one of these (a
  // reset shows while sending or while waiting for the answer, or as a
  // connection closed before any answer, as the system's buffers and its
  // timing decide).
  std::vector<std::string> failures;
};

class TransferRetryTest : public TransferTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(TransferRetryTest, TriesAgainWithinTheLimits) {
  const RetryCase& c = GetParam();
  const TransferRequest request = PartRequest(c.mode);
  TransferAnswer answer;
  const std::string failure = FailureText([&] { answer = Transfer(platform_, request, limits_); });
  EXPECT_EQ(Pauses(), c.pauses);
  if (c.status == 0) {
    EXPECT_NE(std::find(c.failures.begin(), c.failures.end(), failure), c.failures.end())
        << failure;
    EXPECT_EQ(failure.find("127.0.0.1"), std::string::npos) << "the address is no part of it";
    return;
  }
  EXPECT_EQ(failure, "<no failure>");
  EXPECT_EQ(answer.status, c.status);
  // A request sent once more sends its part from its start again.
  if (c.status == 200) {
    EXPECT_EQ(HeaderOf(answer, "X-Body-Sha256"), PartDigest());
  }
  if (c.status >= 500) {
    EXPECT_NE(answer.body.find("<Code>SlowDown</Code>"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TransferRetryTest,
    ::testing::Values(
        RetryCase{
            "ServiceErrorsThenSuccess", "status-503-2", 200, {"Sleep 2000", "Sleep 4000"}, {}},
        RetryCase{"ServiceErrorsEveryTimeGiveTheLastAnswer",
                  "status-500-9",
                  500,
                  {"Sleep 2000", "Sleep 4000"},
                  {}},
        RetryCase{"RefusalIsNotRepeated", "status-403-9", 403, {}, {}},
        RetryCase{"ResetHalfWayThenSuccess", "reset-1", 200, {"Sleep 2000"}, {}},
        RetryCase{"ResetEveryTime",
                  "reset-9",
                  0,
                  {"Sleep 2000", "Sleep 4000"},
                  {"Failed sending data to the peer (3 attempts)",
                   "Failure when receiving data from the peer (3 attempts)",
                   "Server returned nothing (no headers, no data) (3 attempts)"}}),
    testing::CaseName());

// A service that takes the request and never answers costs the stall limit
// an attempt.
TEST_F(TransferTest, StalledServiceIsGivenUp) {
  limits_ = limits_.WaitingAtMost(1);
  limits_.attempts = 2;
  EXPECT_EQ(FailureText([&] { Transfer(platform_, PartRequest("stall"), limits_); }),
            "Timeout was reached (2 attempts)");
  EXPECT_EQ(Pauses(), std::vector<std::string>{"Sleep 1000"});
}

// A service that trickles, its answer or its reading of the body, is cut off
// by one of the limits, whichever it stays within; these limits make each
// the one that must cut it. The trickles would take minutes without them.
struct TrickleCase {
  std::string name;
  friend void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.name; }
  std::string mode;
  std::size_t bodyBytes;  // from memory; big enough to outlast the system's buffers
  long lowSpeedBytes;     // a second, averaged over stallSeconds
  long stallSeconds;      // long enough where another limit must cut it
  long requestSeconds;    // the whole request's limit, the body's share aside
  long stageSeconds;      // 0: no stage deadline
  std::string failure;
};

class TrickleTest : public TransferTest, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(TrickleTest, IsCutOffByTheLimitItBreaks) {
  const TrickleCase& c = GetParam();
  TransferRequest request;
  request.method = "PUT";
  request.url = FaultServerUrl() + "/" + c.mode + "/" + UniqueName("trickle") + "/object";
  request.body = std::string(c.bodyBytes, 'b');
  limits_.stallSeconds = c.stallSeconds;
  limits_.lowSpeedBytes = c.lowSpeedBytes;
  limits_.requestSeconds = c.requestSeconds;
  limits_.leastBytesPerSecond = 1L << 30;
  limits_.attempts = 2;
  limits_.firstPauseSeconds = 1;
  if (c.stageSeconds > 0) {
    limits_.stageSeconds = c.stageSeconds;
    limits_ = limits_.ForStage(c.bodyBytes);
  }
  EXPECT_EQ(FailureText([&] { Transfer(platform_, request, limits_); }), c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Trickles, TrickleTest,
    ::testing::Values(
        // Two bytes a second: above the byte a second that once meant a stall.
        TrickleCase{"AnswerBelowTheLowSpeed", "trickle-400", 0, 1024, 2, 1000, 0,
                    "Timeout was reached (2 attempts)"},
        TrickleCase{"BodyReadBelowTheLowSpeed", "slow-read", 64 << 20, 1024, 2, 1000, 0,
                    "Timeout was reached (2 attempts)"},
        TrickleCase{"AnswerAboveTheLowSpeedMeetsTheRequestsLimit", "trickle-400", 0, 1, 60, 3, 0,
                    "Timeout was reached (2 attempts)"},
        TrickleCase{"AnswerWithinEveryRequestsLimitMeetsTheStages", "trickle-400", 0, 1, 60, 1000,
                    3, "Timeout was reached: the upload's time limit ran out"}),
    testing::CaseName());

// No attempt starts once the stage's time is up.
TEST_F(TransferTest, NoAttemptAfterTheStagesDeadline) {
  limits_.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(FailureText([&] { Transfer(platform_, PartRequest("ok"), limits_); }),
            "the upload's time limit ran out");
}

// The spaces before a document are the service's way of keeping the
// connection; the document after them, however many, is the answer.
TEST_F(TransferTest, AnswerIsTheDocumentAfterItsSpaces) {
  TransferRequest request;
  request.method = "POST";
  request.url = FaultServerUrl() + "/padded-error/" + UniqueName("padded") + "/object";
  request.body = "<CompleteMultipartUpload/>";
  const TransferAnswer answer = Transfer(platform_, request, limits_);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body.starts_with("<Error><Code>InternalError</Code>"))
      << answer.body.substr(0, 80);
}

// Reading the file again would fail again: the failure is the file's, at
// once.
TEST_F(TransferTest, FileThatCannotBeReadIsNotTriedAgain) {
  platform_.FailReadingAfter(kArchive, 150000);
  EXPECT_EQ(FailureText([&] { Transfer(platform_, PartRequest("ok"), limits_); }),
            "ReadFile: The specified network name is no longer available.");
  platform_.files[kArchive].content.resize(100000);
  platform_.FailReadingAfter("", 0);
  EXPECT_EQ(FailureText([&] { Transfer(platform_, PartRequest("ok"), limits_); }),
            std::string(kArchive) + " ended before the part to send did");
  EXPECT_TRUE(Pauses().empty());
}

// An https:// service is trusted only with a certificate that the
// authorities signed: one they did not sign is refused at once, and not
// tried again. (Schannel under wine accepts any certificate when no CA file
// is given, so the Windows build shows the check with one.)
TEST_F(TransferTest, CertificateIsCheckedAgainstTheAuthorities) {
  struct Case {
    const char* name;
    std::string caFile;
    std::string failure;
  };
  const std::string refused = "SSL peer certificate or SSH remote key was not OK";
  const std::vector<Case> cases = {
#ifndef _WIN32
      {"the system's", "", refused},
#endif
      {"another one of the same name", testing::TlsCaFile("other.pem"), refused},
      {"the server's own", testing::TlsCaFile("tls.pem"), "<no failure>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferRequest request = PartRequest("ok");
    request.url = testing::UntrustedTlsUrl() + "/ok/" + UniqueName("tls") + "/Sales_Mon.zip";
    request.caFile = c.caFile;
    TransferAnswer answer;
    EXPECT_EQ(FailureText([&] { answer = Transfer(platform_, request, limits_); }), c.failure);
    if (c.failure == "<no failure>") {
      EXPECT_EQ(HeaderOf(answer, "X-Body-Sha256"), PartDigest());
    }
  }
  EXPECT_TRUE(Pauses().empty());
}

TEST_F(TransferTest, OnlyWebAddresses) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "127.0.0.1:9000/bucket"}) {
    TransferRequest request;
    request.method = "GET";
    request.url = url;
    EXPECT_EQ(FailureText([&] { Transfer(platform_, request, limits_); }),
              "the address is neither http:// nor https://")
        << url;
  }
}

TEST(TransferLimitsTest, WaitingAtMostCutsEveryWait) {
  const TransferLimits shipped;
  const TransferLimits cut = shipped.WaitingAtMost(3);
  EXPECT_EQ(cut.connectSeconds, 3);
  EXPECT_EQ(cut.stallSeconds, 3);
  EXPECT_EQ(cut.firstPauseSeconds, 2) << "already shorter";
  EXPECT_EQ(cut.requestSeconds, 12);
  EXPECT_EQ(cut.slowAnswerSeconds, 12);
  EXPECT_EQ(cut.stageSeconds, 48);
  EXPECT_EQ(cut.attempts, shipped.attempts);
  EXPECT_EQ(cut.lowSpeedBytes, shipped.lowSpeedBytes);
  const TransferLimits same = shipped.WaitingAtMost(0);
  EXPECT_EQ(same.connectSeconds, shipped.connectSeconds);
  EXPECT_EQ(same.stallSeconds, shipped.stallSeconds);
  EXPECT_EQ(same.requestSeconds, shipped.requestSeconds);
  EXPECT_EQ(same.stageSeconds, shipped.stageSeconds);
}

// A check keeps to the alerts' limits, as the test builds' cut limits do:
// one attempt, and at most 60 s for a request and for the whole check.
TEST(TransferLimitsTest, CheckKeepsToTheAlertsLimits) {
  struct Case {
    long waitingAtMost;  // 0: the shipped limits
    long connect, stall, request, check;
  };
  for (const Case& c : {Case{0, 10, 20, 60, 60}, Case{15, 10, 15, 60, 60}, Case{3, 3, 3, 12, 48}}) {
    const TransferLimits check = TransferLimits{}.WaitingAtMost(c.waitingAtMost).ForCheck();
    EXPECT_EQ(check.attempts, 1) << c.waitingAtMost;
    EXPECT_EQ(check.connectSeconds, c.connect) << c.waitingAtMost;
    EXPECT_EQ(check.stallSeconds, c.stall) << c.waitingAtMost;
    EXPECT_EQ(check.requestSeconds, c.request) << c.waitingAtMost;
    EXPECT_EQ(check.stageSeconds, c.check) << c.waitingAtMost;
    EXPECT_FALSE(check.deadline.has_value()) << "the check's own start sets it";
  }
}

// The whole request's limit grows with its body, as the guide states: a
// minute, and a second for every 16 KiB; a slow answer ten minutes more.
TEST(TransferLimitsTest, RequestsLimitGrowsWithItsBody) {
  struct Case {
    std::uint64_t bytes;
    bool slowAnswer;
    long seconds;
  };
  const TransferLimits shipped;
  for (const Case& c :
       {Case{0, false, 60}, Case{16383, false, 60}, Case{16 << 20, false, 1084},
        Case{40ull << 20, false, 2620}, Case{64ull << 20, false, 4156}, Case{1000, true, 660}}) {
    EXPECT_EQ(shipped.RequestSeconds(c.bytes, c.slowAnswer), c.seconds) << c.bytes;
  }
}

// The stage's deadline: half an hour, and a second for every MiB of the set.
TEST(TransferLimitsTest, StagesDeadlineGrowsWithTheSet) {
  const TransferLimits shipped;
  EXPECT_FALSE(shipped.deadline.has_value());
  const auto before = std::chrono::steady_clock::now();
  const TransferLimits stage = shipped.ForStage(10ull << 30);
  const auto after = std::chrono::steady_clock::now();
  ASSERT_TRUE(stage.deadline.has_value());
  EXPECT_GE(*stage.deadline, before + std::chrono::seconds(1800 + 10240));
  EXPECT_LE(*stage.deadline, after + std::chrono::seconds(1800 + 10240));
}

TEST(BodyDigestsTest, PartOfAFileAsTheServicesTakeIt) {
  testing::FakePlatform platform;
  platform.AddFile(kArchive, "xxabcyy");
  const BodyDigests digests = DigestsOf(platform, FileRange{kArchive, 2, 3});
  EXPECT_EQ(digests.md5Base64, "kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(digests.sha256Hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(FailureText([&] {
              DigestsOf(platform, FileRange{kArchive, 5, 3});
            }),
            std::string(kArchive) + " ended before the part to send did");
}

}  // namespace
}  // namespace backup
