#include "app/check/heartbeat_check.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace backup {
namespace {

using testing::CaseName;

struct HeartbeatCase {
  const char* name;
  std::string address;
  Verdict verdict;
  std::string saying;
};

class HeartbeatCheckTest : public ::testing::TestWithParam<HeartbeatCase> {};

TEST_P(HeartbeatCheckTest, JudgesTheFormAndNeverShowsTheAddress) {
  SettingsStore settings;
  if (!GetParam().address.empty()) settings.Store("HeartbeatUrl", GetParam().address);
  const Findings findings = CheckHeartbeat(settings);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].verdict, GetParam().verdict) << findings[0].text;
  EXPECT_EQ(findings[0].key, "HeartbeatUrl");
  EXPECT_NE(findings[0].text.find(GetParam().saying), std::string::npos) << findings[0].text;
  if (!GetParam().address.empty()) {
    EXPECT_EQ(findings[0].text.find(GetParam().address), std::string::npos) << findings[0].text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Form, HeartbeatCheckTest,
    ::testing::Values(
        HeartbeatCase{"NotSet", "", Verdict::kOk, "no heartbeat"},
        HeartbeatCase{"Https", "https://hc-ping.com/0f5e-uuid", Verdict::kOk, "https://"},
        HeartbeatCase{"SchemeInCapitals", "HTTPS://hc-ping.com/0f5e-uuid", Verdict::kOk,
                      "https://"},
        HeartbeatCase{"HttpIsReadableOnTheWay", "http://hc-ping.com/0f5e-uuid", Verdict::kWarning,
                      "plain http://"},
        HeartbeatCase{"OtherSchemeIsIgnoredByTheBackup", "ftp://hc-ping.com/0f5e-uuid",
                      Verdict::kProblem, "the backup ignores it"},
        HeartbeatCase{"WithoutScheme", "hc-ping.com/0f5e-uuid", Verdict::kProblem,
                      "the backup ignores it"},
        HeartbeatCase{"NoHost", "https:///0f5e-uuid", Verdict::kProblem, "names no host"},
        HeartbeatCase{"QueryWithoutHost", "https://?0f5e-uuid", Verdict::kProblem, "names no host"},
        HeartbeatCase{"Space", "https://hc-ping.com/0f5e uuid", Verdict::kProblem,
                      "a space or a control character"},
        HeartbeatCase{"Tab", "https://hc-ping.com/0f5e-uuid\t", Verdict::kProblem,
                      "a space or a control character"}),
    CaseName());

}  // namespace
}  // namespace backup
