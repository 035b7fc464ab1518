#pragma once
// Names each row of a parameterised test by its `name` field, so a failing row reads as
// words rather than as its index.

#include <string>

#include <gtest/gtest.h>

namespace kn::testing {

struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return std::string(row.param.name);
  }
};

}  // namespace kn::testing
