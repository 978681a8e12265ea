#include "distribution/storage/azure/azure_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "distribution/storage/azure/azure_sas.h"
#include "platform/system_platform.h"
#include "tests/support/azurite.h"
#include "tests/support/case_name.h"
#include "tests/support/offset_clock.h"
#include "tests/support/root_platform.h"
#include "tests/support/storage_servers.h"

namespace backup {
namespace {

using namespace std::chrono;
using testing::Azurite;
using testing::CaseName;

// The shipped limits: a working service is never judged by how busy the
// machine is.
constexpr TransferLimits kLimits{};

sys_seconds Now() { return floor<seconds>(system_clock::now()); }

// A finding as the case expects it: its verdict and the start of its text
// (Azure's own messages follow some of them).
std::vector<std::string> Lines(const Findings& findings) {
  std::vector<std::string> lines;
  for (const Finding& finding : findings) {
    EXPECT_EQ(finding.key, "AzureSasUrl") << finding.text;
    lines.push_back(std::string(VerdictWord(finding.verdict)) + " " + finding.text);
  }
  return lines;
}

void ExpectStarts(const std::vector<std::string>& lines, const std::vector<std::string>& starts) {
  ASSERT_EQ(lines.size(), starts.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with(starts[i])) << lines[i] << "\nexpected: " << starts[i];
  }
}

enum class Container { kMade, kMissing };

struct CheckCase {
  const char* name;
  std::string permissions;
  hours expiresIn;
  bool wrongKey;
  Container container;
  hours clockAhead;
  std::vector<std::string> findings;  // after the URL's two findings
};

class AzureCheckTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  SystemPlatform platform_ = testing::RootPlatform();
};

TEST_P(AzureCheckTest, JudgesTheTokenThenProbesTheContainer) {
  const CheckCase& c = GetParam();
  const std::string container = testing::UniqueContainerName(c.name);
  if (c.container == Container::kMade) Azurite::CreateContainer(platform_, container);
  const sys_seconds expiry = Now() + c.expiresIn;
  SettingsStore settings;
  settings.Store("AzureSasUrl",
                 Azurite::ContainerAddress(container) + "?" +
                     Azurite::ContainerSas(container, c.permissions, expiry, c.wrongKey));
  testing::OffsetClock clock(c.clockAhead);
  std::vector<std::string> lines = Lines(CheckAzure(platform_, settings, kLimits, std::ref(clock)));
  for (std::string& line : lines) {
    if (line.find("clock is ") != std::string::npos) line = clock.MinutesChecked(line);
  }
  std::vector<std::string> expected = {"ok the URL names the container " +
                                       Azurite::ContainerAddress(container)};
  for (std::string line : c.findings) {
    const std::size_t at = line.find("<expiry>");
    if (at != std::string::npos) line.replace(at, 8, UtcText(expiry));
    expected.push_back(line);
  }
  ExpectStarts(lines, expected);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("sig="), std::string::npos) << line;
  }
  // The probe never stays behind as a blob.
  if (c.container == Container::kMade) {
    EXPECT_EQ(Azurite::BlobNames(container), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, AzureCheckTest,
    ::testing::Values(
        CheckCase{"TheProbeBlobIsWrittenAndDeleted",
                  "rcwd",
                  hours{24 * 90},
                  false,
                  Container::kMade,
                  hours{0},
                  {"ok the SAS token allows writing blobs (sp=rcwd)",
                   "ok the SAS token is valid until <expiry>",
                   "ok the container took a probe blob, which was deleted again",
                   "ok this computer's clock agrees with Azure's"}},
        CheckCase{"WithoutDeleteOnlyABlockIsWritten",
                  "cw",
                  hours{24 * 90},
                  false,
                  Container::kMade,
                  hours{0},
                  {"ok the SAS token allows writing blobs (sp=cw)",
                   "ok the SAS token is valid until <expiry>",
                   "warning the SAS token allows no delete (d), which the upload does not need: "
                   "the probe "
                   "wrote no blob, only a block that is never committed and that Azure discards; "
                   "only with d can the probe write a whole blob and remove it",
                   "ok this computer's clock agrees with Azure's"}},
        // Write alone is what the upload needs; create is no part of it.
        CheckCase{
            "WriteAloneIsEnough",
            "w",
            hours{24 * 90},
            false,
            Container::kMade,
            hours{0},
            {"ok the SAS token allows writing blobs (sp=w)",
             "ok the SAS token is valid until <expiry>",
             "warning the SAS token allows no delete (d)", "ok this computer's clock agrees"}},
        CheckCase{
            "ExpiringSoonIsAWarning",
            "cw",
            hours{24 * 3},
            false,
            Container::kMade,
            hours{0},
            {"ok the SAS token allows writing blobs (sp=cw)",
             "warning the SAS token of AzureSasUrl expires on <expiry>: generate a new one "
             "before then",
             "warning the SAS token allows no delete (d)", "ok this computer's clock agrees"}},
        CheckCase{"ExpiredIsAProblemAndNothingIsSent",
                  "cw",
                  hours{-1},
                  false,
                  Container::kMade,
                  hours{0},
                  {"ok the SAS token allows writing blobs (sp=cw)",
                   "problem the SAS token of AzureSasUrl expired on <expiry>"}},
        CheckCase{"WithoutWriteIsAProblemAndNothingIsSent",
                  "rl",
                  hours{24 * 90},
                  false,
                  Container::kMade,
                  hours{0},
                  {"problem the SAS token does not allow write (w), which the upload needs",
                   "ok the SAS token is valid until <expiry>"}},
        CheckCase{"AWrongSignatureIsRefused",
                  "cw",
                  hours{24 * 90},
                  true,
                  Container::kMade,
                  hours{0},
                  {"ok the SAS token allows", "ok the SAS token is valid until <expiry>",
                   "problem Azure refused the SAS token (403 "}},
        CheckCase{"AMissingContainerIsNamed",
                  "cw",
                  hours{24 * 90},
                  false,
                  Container::kMissing,
                  hours{0},
                  {"ok the SAS token allows", "ok the SAS token is valid until <expiry>",
                   "problem Azure knows no such container (404 ContainerNotFound: The specified "
                   "container does not exist.): create it"}},
        // The check's own clock runs an hour ahead: Azure's Date shows it.
        CheckCase{"AClockAnHourAheadIsAWarning",
                  "cw",
                  hours{24 * 90},
                  false,
                  Container::kMade,
                  hours{1},
                  {"ok the SAS token allows", "ok the SAS token is valid until <expiry>",
                   "warning the SAS token allows no delete (d)",
                   "warning this computer's clock is <minutes> ahead of Azure's"}}),
    CaseName());

// The lines of a check of `url` alone, with the shipped limits.
std::vector<std::string> CheckOf(const std::string& url) {
  SettingsStore settings;
  settings.Store("AzureSasUrl", url);
  SystemPlatform platform = testing::RootPlatform();
  return Lines(CheckAzure(platform, settings, kLimits, Now));
}

// A service that holds a blob of the probe's name refuses the write that
// asks for none: the blob is left as it was, and nothing is deleted.
TEST(AzureCheck, ABlobOfTheProbesNameIsLeftAlone) {
  const std::vector<std::string> lines =
      CheckOf(testing::FaultServerUrl() + "/exists/" + testing::UniqueName("probe") + "/backups?" +
              Azurite::ContainerSas("backups", "rcwd", Now() + hours{240}));
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[3],
            "warning a blob of the probe's name was there already and was left as it is; run the "
            "check again (409 BlobAlreadyExists: The specified blob already exists.)");
}

// A service that answers within every request's own limits, a byte at a
// time, still has the check end within its own time, and the finding names
// that time. The trickle lasts minutes: only the check's deadline can end it
// sooner.
TEST(AzureCheck, CheckEndsWithinItsTime) {
  const std::string trickling =
      testing::FaultServerUrl() + "/trickle-400/" + testing::UniqueName("probe") + "/backups";
  SettingsStore settings;
  settings.Store("AzureSasUrl",
                 trickling + "?" + Azurite::ContainerSas("backups", "rcwd", Now() + hours{240}));
  TransferLimits limits;
  limits.lowSpeedBytes = 1;
  limits.stallSeconds = 1000;
  limits.requestSeconds = 1000;
  limits.stageSeconds = 2;
  SystemPlatform platform = testing::RootPlatform();
  const std::vector<std::string> lines = Lines(CheckAzure(platform, settings, limits, Now));
  ASSERT_FALSE(lines.empty());
  // Whether the time was up before the probe could start depends on the
  // machine's load; libcurl's reason is named only when it started.
  std::string last = lines.back();
  if (last.find(": Timeout was reached") == std::string::npos) {
    last.replace(last.find(" within 2 s") + 11, 0, ": Timeout was reached");
  }
  EXPECT_EQ(last,
            "problem Azure at " + trickling +
                " did not answer within 2 s: Timeout was reached; check that a firewall lets "
                "this computer reach port " +
                testing::FaultServerUrl().substr(testing::FaultServerUrl().rfind(':') + 1) +
                " there, the proxy (http_proxy) if the network needs one, and the address itself");
}

TEST(AzureCheck, AnUnreadableUrlIsTheOneProblem) {
  ExpectStarts(CheckOf("https://acct.blob.core.windows.net/backups"),
               {"problem AzureSasUrl holds no SAS token"});
}

TEST(AzureCheck, AServiceThatCannotBeReachedIsAProblem) {
  // Port 9 (discard) listens nowhere on loopback here.
  const std::vector<std::string> lines =
      CheckOf("http://127.0.0.1:9/devstoreaccount1/backups?" +
              Azurite::ContainerSas("backups", "cw", Now() + hours{24}));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(
      lines.back().starts_with("problem Azure at http://127.0.0.1:9/devstoreaccount1/"
                               "backups did not answer: "))
      << lines.back();
  EXPECT_NE(lines.back().find("reach port 9 there, the proxy (http_proxy)"), std::string::npos)
      << lines.back();
}

}  // namespace
}  // namespace backup
