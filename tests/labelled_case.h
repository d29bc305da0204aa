#pragma once

// A table case with a label: the label names its test and stands for the case in failure
// messages, which would otherwise dump its bytes.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testing_support {

template <class Case>
concept LabelledCase = requires(const Case& c) { std::string(c.label); };

// gtest finds it by argument-dependent lookup, so bring it into the cases' namespace with a
// using-declaration.
template <LabelledCase Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.label;
}

// The name generator for INSTANTIATE_TEST_SUITE_P.
struct NameByLabel {
  template <LabelledCase Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.label;
  }
};
inline constexpr NameByLabel labelName{};

}  // namespace testing_support
