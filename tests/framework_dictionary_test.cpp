/*
 * Tests for fw::Dictionary lookups. statistics() builds a dictionary with three entries. The
 * parameterized cases check that a key that does not match exactly is reported absent by hasKey,
 * and that asking for its value raises KeyNotFoundException. A key fails to match when it differs
 * in case, has a trailing space, is only a prefix, or is empty. The plain tests cover exact-key
 * lookup, replacing a value by setting the same key again, and keys that differ only in case
 * counting as separate.
 */
#include <gtest/gtest.h>

#include <string>

#include "labelled_case.h"
#include "platform/framework/dictionary.h"
#include "platform/framework/exceptions.h"

namespace {

using testing_support::PrintTo;

// Two integer entries and one text entry, so the tests can check both toInt64 and toText on the
// same dictionary.
fw::Dictionary statistics() {
  fw::Dictionary dictionary;
  dictionary.set("Core Clock(MHz)", std::int64_t{1800});
  dictionary.set("Temperature(C)", std::int64_t{54});
  dictionary.set("Total Power(W)", "35.5");
  return dictionary;
}

// label names the instantiated case through labelName; key is a lookup that must miss every entry
// of statistics().
struct MissingKeyCase {
  const char* label;
  std::string key;
};

class DictionaryMissingKey : public testing::TestWithParam<MissingKeyCase> {};

TEST_P(DictionaryMissingKey, RaisesNamingTheKey) {
  const fw::Dictionary dictionary = statistics();
  const std::string& key = GetParam().key;
  EXPECT_FALSE(dictionary.hasKey(key));
  // If value returns instead of throwing, FAIL ends the case and names the key that was wrongly
  // found.
  try {
    dictionary.value(key);
    FAIL() << "no exception for \"" << key << "\"";
  } catch (const fw::KeyNotFoundException& error) {
    // The exception carries the exact key that was asked for, including an empty one.
    EXPECT_EQ(error.key(), key);
    // The message must show the key inside double quotes, so a trailing space or an empty key can
    // still be seen in it.
    EXPECT_NE(std::string(error.what()).find("\"" + key + "\""), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DictionaryMissingKey,
                         testing::Values(MissingKeyCase{"absent", "Fan Speed(RPM)"},
                                         MissingKeyCase{"differs_in_case", "temperature(C)"},
                                         MissingKeyCase{"trailing_space", "Temperature(C) "},
                                         MissingKeyCase{"prefix_of_a_key", "Temperature"},
                                         MissingKeyCase{"empty", ""}),
                         testing_support::labelName);

// The exception for a missing key is caught here through its base fw::RuntimeException, so callers
// that catch only the base also see it.
TEST(Dictionary, MissingKeyIsARuntimeException) {
  EXPECT_THROW(fw::Dictionary().value("Device Utilization %"), fw::RuntimeException);
}

TEST(Dictionary, GivesTheValueUnderAnExactKey) {
  const fw::Dictionary dictionary = statistics();
  EXPECT_EQ(dictionary.value("Core Clock(MHz)").toInt64(), 1800);
  EXPECT_EQ(dictionary.value("Total Power(W)").toText(), "35.5");
}

TEST(Dictionary, SettingAKeyAgainReplacesItsValue) {
  fw::Dictionary dictionary = statistics();
  dictionary.set("Temperature(C)", std::int64_t{61});
  // Still three entries: setting an existing key replaces its value and adds no second entry.
  EXPECT_EQ(dictionary.count(), 3u);
  EXPECT_EQ(dictionary.value("Temperature(C)").toInt64(), 61);
}

TEST(Dictionary, KeysDifferingInCaseAreDistinct) {
  fw::Dictionary dictionary;
  dictionary.set("Key", std::int64_t{1});
  dictionary.set("key", std::int64_t{2});
  EXPECT_EQ(dictionary.count(), 2u);
  EXPECT_EQ(dictionary.value("Key").toInt64(), 1);
  EXPECT_EQ(dictionary.value("key").toInt64(), 2);
}

}  // namespace
