// The mail stage's time limits, and the cut that test builds make to the
// waits for a silent server.
#include <gtest/gtest.h>

#include <ostream>

#include "distribution/mail/email_delivery.h"
#include "tests/support/case_name.h"

namespace backup {
namespace {

struct CutCase {
  const char* name;
  long cut;  // the seconds given to WaitingAtMost
  long connectSeconds;
  long responseSeconds;
  long lowSpeedSeconds;

  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class SmtpLimitsTest : public ::testing::TestWithParam<CutCase> {};

// Only the waits for a silent server are cut: a slow but moving transfer
// still gets its hour, at the same low speed.
TEST_P(SmtpLimitsTest, CutLimitsTheWaitsForASilentServer) {
  const CutCase& c = GetParam();
  const SmtpLimits limits = SmtpLimits{}.WaitingAtMost(c.cut);
  EXPECT_EQ(limits.connectSeconds, c.connectSeconds);
  EXPECT_EQ(limits.responseSeconds, c.responseSeconds);
  EXPECT_EQ(limits.lowSpeedSeconds, c.lowSpeedSeconds);
  EXPECT_EQ(limits.lowSpeedBytesPerSecond, 1);
  EXPECT_EQ(limits.totalSeconds, 3600);
}

INSTANTIATE_TEST_SUITE_P(Cuts, SmtpLimitsTest,
                         ::testing::Values(CutCase{"NoCutLeavesTheShippedLimits", 0, 30, 120, 120},
                                           CutCase{"CutShortensEveryWaitForASilentServerOnly", 5, 5,
                                                   5, 5},
                                           CutCase{"CutAboveALimitLeavesIt", 60, 30, 60, 60}),
                         testing::CaseName());

}  // namespace
}  // namespace backup
