// Parameterised tests over a table whose rows have a name.
#pragma once
#include <gtest/gtest.h>

#include <string>

struct ByName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};
