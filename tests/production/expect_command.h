#pragma once

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace backup::testing {

// Compares two commands field by field, so that a mismatch prints the texts
// rather than the bytes of the whole object. The environment and the input
// are where secrets travel: a mismatch there is reported without the values.
inline void ExpectCommand(const Command& actual, const Command& expected) {
  EXPECT_EQ(actual.program, expected.program);
  EXPECT_EQ(actual.arguments, expected.arguments);
  EXPECT_TRUE(actual.extraEnvironment == expected.extraEnvironment)
      << "the child's environment differs (values not shown)";
  EXPECT_TRUE(actual.standardInput == expected.standardInput)
      << "the child's standard input differs (not shown)";
}

}  // namespace backup::testing
