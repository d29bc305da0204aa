/*
 * Tests fw::Variant's toInt64 and toText on integer, text, double, boolean and nil values, one
 * table of labelled cases per suite, each run by one parameterized test and named through
 * labelName. In the cases, text converts when it has at most one leading sign, decimal digits and
 * a value inside the signed 64-bit range. Doubles truncate toward zero and must fit that range.
 * Every rejected value raises TypeMismatchException. toText writes integers in full, doubles in
 * their shortest round-trip form, text unchanged and nil as empty.
 */
#include "platform/framework/variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "labelled_case.h"
#include "platform/framework/exceptions.h"

namespace {

using testing_support::PrintTo;

struct IntegerCase {
  const char* label;
  fw::Variant value;
  std::int64_t expected;
};

class VariantToInteger : public testing::TestWithParam<IntegerCase> {};

// Each case must convert without raising and give exactly the expected value.
TEST_P(VariantToInteger, Converts) { EXPECT_EQ(GetParam().value.toInt64(), GetParam().expected); }

// -9223372036854775808.0 is exactly -2^63, the smallest int64. 9223372036854774784.0 is 2^63 -
// 1024, the largest double below 2^63, so it still converts. A fraction between -1 and 0 truncates
// to 0, and the booleans give 1 and 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, VariantToInteger,
    testing::Values(
        IntegerCase{"integer", fw::Variant(std::int64_t{42}), 42},
        IntegerCase{"negative_integer", fw::Variant(std::int64_t{-7}), -7},
        IntegerCase{"largest", fw::Variant(std::numeric_limits<std::int64_t>::max()),
                    std::numeric_limits<std::int64_t>::max()},
        IntegerCase{"text_digits", fw::Variant("1800"), 1800},
        IntegerCase{"text_negative", fw::Variant("-1"), -1},
        IntegerCase{"text_plus", fw::Variant("+5"), 5},
        IntegerCase{"text_largest", fw::Variant("9223372036854775807"),
                    std::numeric_limits<std::int64_t>::max()},
        IntegerCase{"text_smallest", fw::Variant("-9223372036854775808"),
                    std::numeric_limits<std::int64_t>::min()},
        IntegerCase{"double_truncates_down", fw::Variant(35.9), 35},
        IntegerCase{"double_truncates_toward_zero", fw::Variant(-35.9), -35},
        IntegerCase{"double_smallest", fw::Variant(-9223372036854775808.0),
                    std::numeric_limits<std::int64_t>::min()},
        IntegerCase{"double_largest_below_the_limit", fw::Variant(9223372036854774784.0),
                    9223372036854774784},
        IntegerCase{"double_fraction_toward_zero", fw::Variant(-0.9), 0},
        IntegerCase{"text_leading_zeros", fw::Variant("007"), 7},
        IntegerCase{"text_minus_zero", fw::Variant("-0"), 0},
        IntegerCase{"boolean_true", fw::Variant(true), 1},
        IntegerCase{"boolean_false", fw::Variant(false), 0}),
    testing_support::labelName);

struct MismatchCase {
  const char* label;
  fw::Variant value;
};

class VariantToIntegerMismatch : public testing::TestWithParam<MismatchCase> {};

// Every case must raise TypeMismatchException instead of giving a value.
TEST_P(VariantToIntegerMismatch, Raises) {
  EXPECT_THROW(GetParam().value.toInt64(), fw::TypeMismatchException);
}

// Each case breaks one rule of the accepted form: no digits, a fraction, an exponent, a
// hexadecimal prefix, a grouping comma, more than one sign, whitespace or a NUL on either side, or
// a value outside the range. 9223372036854775808 is 2^63, one above the largest int64, both as
// text and as a double. NaN, infinity and nil raise as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, VariantToIntegerMismatch,
    testing::Values(MismatchCase{"empty_text", fw::Variant("")},
                    MismatchCase{"fraction_text", fw::Variant("35.5")},
                    MismatchCase{"spaces", fw::Variant(" 12")},
                    MismatchCase{"trailing_garbage", fw::Variant("12abc")},
                    MismatchCase{"sign_only", fw::Variant("-")},
                    MismatchCase{"double_sign", fw::Variant("+-1")},
                    MismatchCase{"plus_only", fw::Variant("+")},
                    MismatchCase{"two_plus_signs", fw::Variant("++1")},
                    MismatchCase{"trailing_space", fw::Variant("12 ")},
                    MismatchCase{"trailing_newline", fw::Variant("12\n")},
                    MismatchCase{"hexadecimal", fw::Variant("0x1A")},
                    MismatchCase{"exponent", fw::Variant("1e3")},
                    MismatchCase{"grouped", fw::Variant("1,800")},
                    MismatchCase{"embedded_nul", fw::Variant(std::string("12\0", 3))},
                    MismatchCase{"too_large", fw::Variant("9223372036854775808")},
                    MismatchCase{"too_small", fw::Variant("-9223372036854775809")},
                    MismatchCase{"double_too_large", fw::Variant(9223372036854775808.0)},
                    MismatchCase{"double_nan", fw::Variant(std::numeric_limits<double>::quiet_NaN())},
                    MismatchCase{"double_infinity", fw::Variant(std::numeric_limits<double>::infinity())},
                    MismatchCase{"nil", fw::Variant()}),
    testing_support::labelName);

struct TextCase {
  const char* label;
  fw::Variant value;
  const char* expected;
};

class VariantToText : public testing::TestWithParam<TextCase> {};

// Each case must give exactly the expected text.
TEST_P(VariantToText, Writes) { EXPECT_EQ(GetParam().value.toText(), GetParam().expected); }

// A whole double is written without a decimal point, 100.0 as "100", and 0.1 keeps its shortest
// form "0.1". Text is returned unchanged, spaces included, and nil gives the empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, VariantToText,
    testing::Values(TextCase{"integer", fw::Variant(std::int64_t{1234567}), "1234567"},
                    TextCase{"negative", fw::Variant(std::int64_t{-40}), "-40"},
                    TextCase{"smallest", fw::Variant(std::numeric_limits<std::int64_t>::min()),
                             "-9223372036854775808"},
                    TextCase{"fraction", fw::Variant(35.5), "35.5"},
                    TextCase{"whole_double", fw::Variant(100.0), "100"},
                    TextCase{"shortest_round_trip", fw::Variant(0.1), "0.1"},
                    TextCase{"text_as_is", fw::Variant(" 35.5 W"), " 35.5 W"},
                    TextCase{"nil", fw::Variant(), ""}),
    testing_support::labelName);

}  // namespace
