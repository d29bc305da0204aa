/*
 * Checks the byte-based text helpers in fw::text against table-driven cases: substring search,
 * taking a prefix, taking the rest from a position, decimal formatting of 64-bit integers and
 * UTF-8 conversion. Each case struct carries a label that testing_support::labelName turns into
 * the test name, so a failing row is reported by its label. The rows pin edge behaviour such as
 * counts beyond the text, positions past its end, embedded NULs and bytes that are not valid
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "labelled_case.h"
#include "platform/framework/text.h"

namespace {

using testing_support::PrintTo;

// One search row; expected is a one-based byte position, with 0 meaning the needle was not found.
struct InStrCase {
  const char* label;
  std::string haystack;
  std::string needle;
  std::size_t expected;
};

class TextInStr : public testing::TestWithParam<InStrCase> {};

// The rows show inStr gives the first match's one-based index: in "a=b=c" the first '=' is the
// second byte, so the result is 2, and a needle longer than the text gives 0.
TEST_P(TextInStr, GivesOneBasedPositionOrZero) {
  EXPECT_EQ(fw::text::inStr(GetParam().haystack, GetParam().needle), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextInStr,
    testing::Values(InStrCase{"at_start", "Settings=x", "Settings", 1},
                    InStrCase{"in_middle", "Settings=x", "=", 9},
                    InStrCase{"at_end", "abc", "c", 3},
                    InStrCase{"first_of_several", "a=b=c", "=", 2},
                    InStrCase{"missing", "Settings", "=", 0}, InStrCase{"empty_text", "", "=", 0},
                    InStrCase{"case_sensitive", "settings=x", "Settings", 0},
                    InStrCase{"needle_longer_than_text", "ab", "abc", 0},
                    // Positions count bytes, so they agree with left and mid on any bytes.
                    InStrCase{"after_multibyte", "\xC3\xA9=1", "=", 3},
                    InStrCase{"invalid_utf8_before", "\xFF\xFE=1", "=", 3}),
    testing_support::labelName);

// One prefix row; count may exceed the text's length.
struct LeftCase {
  const char* label;
  std::string text;
  std::size_t count;
  std::string expected;
};

class TextLeft : public testing::TestWithParam<LeftCase> {};

// A count past the end is clamped rather than rejected: left("abc", 10) gives "abc", and any count
// on empty text gives "".
TEST_P(TextLeft, GivesTheFirstCharacters) {
  EXPECT_EQ(fw::text::left(GetParam().text, GetParam().count), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLeft,
                         testing::Values(LeftCase{"some", "Settings=x", 8, "Settings"},
                                         LeftCase{"none", "Settings=x", 0, ""},
                                         LeftCase{"all", "abc", 3, "abc"},
                                         LeftCase{"more_than_there_are", "abc", 10, "abc"},
                                         LeftCase{"of_empty", "", 4, ""}),
                         testing_support::labelName);

// One tail row; position is one-based like inStr's result.
struct MidCase {
  const char* label;
  std::string text;
  std::size_t position;
  std::string expected;
};

class TextMid : public testing::TestWithParam<MidCase> {};

// Positions match inStr, so mid(text, inStr(text, "=") + 1) yields the value: in "Settings=abc"
// the '=' is at 9 and mid from 10 gives "abc". Position 0 acts like 1, and any position past the
// end gives "".
TEST_P(TextMid, GivesTheRestFromAPosition) {
  EXPECT_EQ(fw::text::mid(GetParam().text, GetParam().position), GetParam().expected);
}

// The embedded-NUL row builds both strings with explicit lengths, because a plain literal would
// stop at the NUL; it shows mid keeps every byte after the position.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextMid,
    testing::Values(MidCase{"after_equals", "Settings=abc", 10, "abc"},
                    MidCase{"from_first", "abc", 1, "abc"}, MidCase{"last_only", "abc", 3, "c"},
                    MidCase{"just_past_the_end", "Settings=", 10, ""},
                    MidCase{"far_past_the_end", "abc", 100, ""},
                    MidCase{"position_zero_is_the_start", "abc", 0, "abc"},
                    MidCase{"bytes_kept_as_they_are", "k=\xFF\xC3\x28", 3, "\xFF\xC3\x28"},
                    MidCase{"embedded_nul_kept", std::string("k=a\0b", 5), 3,
                            std::string("a\0b", 3)}),
    testing_support::labelName);

// expected is a C string because every row's result is compared as plain text.
struct StrCase {
  const char* label;
  std::int64_t value;
  const char* expected;
};

class TextStr : public testing::TestWithParam<StrCase> {};

TEST_P(TextStr, WritesPlainDecimalDigits) {
  EXPECT_EQ(fw::text::str(GetParam().value), GetParam().expected);
}

// The smallest int64 has no positive counterpart, so that row checks str writes
// "-9223372036854775808" for it; the largest row checks all nineteen digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextStr,
    testing::Values(
        StrCase{"zero", 0, "0"}, StrCase{"no_grouping", 1234567, "1234567"},
        StrCase{"negative", -1, "-1"},
        StrCase{"largest", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        StrCase{"smallest", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}),
    testing_support::labelName);

// The input mixes a valid two-byte sequence with bytes that cannot occur in valid UTF-8; the same
// bytes must come back, with nothing replaced or dropped.
TEST(TextToUtf8, KeepsBytesThatAreNotValidUtf8) {
  const std::string bytes = "caf\xC3\xA9 \xFF\xFE\x80";
  EXPECT_EQ(fw::text::toUtf8(bytes), bytes);
}

}  // namespace
