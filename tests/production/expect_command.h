#pragma once

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace backup::testing {

// Compares two commands field by field, so that a mismatch prints the texts
// rather than the bytes of the whole object.
inline void ExpectCommand(const Command& actual, const Command& expected) {
  EXPECT_EQ(actual.program, expected.program);
  EXPECT_EQ(actual.arguments, expected.arguments);
  EXPECT_EQ(actual.extraEnvironment, expected.extraEnvironment);
  EXPECT_EQ(actual.standardInput, expected.standardInput);
}

}  // namespace backup::testing
