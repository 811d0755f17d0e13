#pragma once
// Small helpers shared by the configuration tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "veyra/base/url.hpp"

namespace veyra::config_test {

inline Url url(std::string_view text) {
  return Url::parse(text).value();
}

// Names each case of a parameterised test by its `name`.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param_info) const {
    return param_info.param.name;
  }
};

}  // namespace veyra::config_test
