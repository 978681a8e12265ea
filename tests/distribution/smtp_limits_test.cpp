// The mail stage's time limits, and the cut that test builds make to the
// waits for a silent server.
#include <gtest/gtest.h>

#include "distribution/email_delivery.h"

namespace backup {
namespace {

TEST(SmtpLimitsTest, NoCutLeavesTheShippedLimits) {
  const SmtpLimits limits = SmtpLimits{}.WaitingAtMost(0);
  EXPECT_EQ(limits.connectSeconds, 30);
  EXPECT_EQ(limits.responseSeconds, 120);
  EXPECT_EQ(limits.lowSpeedBytesPerSecond, 1);
  EXPECT_EQ(limits.lowSpeedSeconds, 120);
  EXPECT_EQ(limits.totalSeconds, 3600);
}

TEST(SmtpLimitsTest, CutShortensEveryWaitForASilentServerOnly) {
  const SmtpLimits limits = SmtpLimits{}.WaitingAtMost(5);
  EXPECT_EQ(limits.connectSeconds, 5);
  EXPECT_EQ(limits.responseSeconds, 5);
  EXPECT_EQ(limits.lowSpeedSeconds, 5);
  // A slow but moving transfer still gets its hour, at the same low speed.
  EXPECT_EQ(limits.lowSpeedBytesPerSecond, 1);
  EXPECT_EQ(limits.totalSeconds, 3600);
}

TEST(SmtpLimitsTest, CutAboveALimitLeavesIt) {
  const SmtpLimits limits = SmtpLimits{}.WaitingAtMost(60);
  EXPECT_EQ(limits.connectSeconds, 30);
  EXPECT_EQ(limits.responseSeconds, 60);
}

}  // namespace
}  // namespace backup
