#pragma once

#include <gtest/gtest.h>

#include <string>

namespace backup::testing {

// Names each case of a parameterised test after its `name` field, so a
// failure reads as the sentence the case stands for.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace backup::testing
