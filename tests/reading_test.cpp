/*
 * Parameterized gtest cases pin down the reading functions: the status title, the peak-values
 * text, the activity flags, the current values and the statistics query. Each case fills app
 * fields and an fw::Dictionary keyed by the statistics keys, or the fixture's source, calls one
 * function or the callers' chain, and compares exact text or the app fields left afterwards. Cases
 * that lack a key or hold an unconvertible value check which exception comes and which fields were
 * written before it. Each case carries a label that becomes its test name through the name
 * generator.
 */
#include "app/reading.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "app/kelvarin.h"
#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/kit/statistics_keys.h"
#include "test_support.h"

namespace {

using testing_support::PrintTo;

// The extremes show values are printed in full with their sign, neither clipped nor wrapped.
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();

// A registered application object and nothing else.
using ReadingTest = testing_support::ApplicationTest;

// ---- The status title, built as the callers build it: query, current values, flags, title.

struct TitleCase {
  const char* label;
  fw::Variant coreClock, temperature, vce, decoder;
  fw::Variant utilization, memoryClock, power, fan;
  const char* expected;
};

class StatusTitle : public ReadingTest, public testing::WithParamInterface<TitleCase> {};

// The low-latency encoder counter is always 0 here, so the Enc flag follows the vce value alone.
TEST_P(StatusTitle, MatchesByteForByte) {
  const TitleCase& c = GetParam();
  fw::Dictionary statistics;
  statistics.set(keys::CoreClock, c.coreClock);
  statistics.set(keys::Temperature, c.temperature);
  statistics.set(keys::VceCommands, c.vce);
  statistics.set(keys::EncoderLowLatencyCommands, std::int64_t{0});
  statistics.set(keys::DecoderCommands, c.decoder);
  statistics.set(keys::DeviceUtilization, c.utilization);
  statistics.set(keys::MemoryClock, c.memoryClock);
  statistics.set(keys::TotalPower, c.power);
  statistics.set(keys::FanSpeed, c.fan);
  // With one card counted, the query asks for index 0, where the statistics were just placed.
  app->gpu_count = 1;
  source->set(0, statistics);

  // The callers' order: the title takes its clock and temperature from what currentValues stored,
  // which the last case shows (1500.9 gives 1500, -3.7 gives -3) while utilization stays 35.5.
  auto reading = reading::statisticsQuery();
  reading::currentValues(*reading);
  reading::activityFlags(*reading);

  EXPECT_EQ(reading::statusTitle(*reading), c.expected);
}

// The spacing is part of the format: three spaces after the load and two between the other groups.
INSTANTIATE_TEST_SUITE_P(
    Readings, StatusTitle,
    testing::Values(
        TitleCase{"all_zero", 0, 0, 0, 0, 0, 0, 0, 0,
                  "Load:0%   Dec:N Enc:N  GPU/VRAM:0/0MHz  0C  0W  0RPM"},
        TitleCase{"typical_busy", 1850, 67, 4, 9, 93, 1000, 212, 1650,
                  "Load:93%   Dec:Y Enc:Y  GPU/VRAM:1850/1000MHz  67C  212W  1650RPM"},
        TitleCase{"large_values_in_full", 123456789012, 98765, 0, 0, 100, 4294967296,
                  std::int64_t{1000000000000}, 65535,
                  "Load:100%   Dec:N Enc:N  GPU/VRAM:123456789012/4294967296MHz  98765C  "
                  "1000000000000W  65535RPM"},
        TitleCase{"int64_extremes", Int64Max, Int64Min, Int64Max, Int64Min, Int64Min, Int64Max,
                  Int64Min, Int64Max,
                  "Load:-9223372036854775808%   Dec:N Enc:Y  "
                  "GPU/VRAM:9223372036854775807/9223372036854775807MHz  -9223372036854775808C  "
                  "-9223372036854775808W  9223372036854775807RPM"},
        TitleCase{"negatives", -1, -40, -1, -1, -5, -800, -12, -1,
                  "Load:-5%   Dec:N Enc:N  GPU/VRAM:-1/-800MHz  -40C  -12W  -1RPM"},
        TitleCase{"texts_shown_as_given", "1500", "52", "0", "1", "35.5", "875.25", "35.5", "n/a",
                  "Load:35.5%   Dec:Y Enc:N  GPU/VRAM:1500/875.25MHz  52C  35.5W  n/aRPM"},
        TitleCase{"empty_texts", 300, 40, 0, 0, "", "", "", "",
                  "Load:%   Dec:N Enc:N  GPU/VRAM:300/MHz  40C  W  RPM"},
        TitleCase{"doubles_shortest_form_and_truncated_integers", 1500.9, -3.7, 0.5, 1.5, 35.5,
                  100.0, 0.1, 1250.0,
                  "Load:35.5%   Dec:Y Enc:N  GPU/VRAM:1500/100MHz  -3C  0.1W  1250RPM"}),
    testing_support::labelName);

// ---- The peak-values text.

struct PeaksCase {
  const char* label;
  std::int64_t maxTemp, maxGPUCLK;
  const char* expected;
};

class PeakValuesText : public ReadingTest, public testing::WithParamInterface<PeaksCase> {};

TEST_P(PeakValuesText, MatchesByteForByte) {
  // peakValuesText reads only these app fields; no dictionary is involved.
  app->maxTemp = GetParam().maxTemp;
  app->maxGPUCLK = GetParam().maxGPUCLK;
  EXPECT_EQ(reading::peakValuesText(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Peaks, PeakValuesText,
    testing::Values(PeaksCase{"zeros", 0, 0, "Max Temp: 0  Max CLK: 0"},
                    PeaksCase{"typical", 84, 2100, "Max Temp: 84  Max CLK: 2100"},
                    PeaksCase{"temperature_comes_first", 1, 2, "Max Temp: 1  Max CLK: 2"},
                    PeaksCase{"large_in_full", 1000000, 12345678901234,
                              "Max Temp: 1000000  Max CLK: 12345678901234"},
                    PeaksCase{"int64_extremes", Int64Min, Int64Max,
                              "Max Temp: -9223372036854775808  Max CLK: 9223372036854775807"},
                    PeaksCase{"negatives", -1, -250, "Max Temp: -1  Max CLK: -250"}),
    testing_support::labelName);

// ---- The activity flags over a table of counters. An absent counter is nullopt.

struct FlagsCase {
  const char* label;
  std::optional<fw::Variant> vce, lowLatency, decoder;
  // A sentinel value stays here when the operation stopped before writing this flag.
  const char* encoder;  // what Enc_load holds afterwards
  const char* decoderFlag;
  const char* stopsAtKey;  // the key the operation stops at, or nullptr when it completes
};

// Neither "Y" nor "N", so a flag left alone shows.
const char* const EncoderUnchanged = "previous encoder";
const char* const DecoderUnchanged = "previous decoder";

class ActivityFlags : public ReadingTest, public testing::WithParamInterface<FlagsCase> {};

// The cases trace the order: vce is read first, and only when it is not positive is the
// low-latency counter read; Enc is written, then the decoder is read. So a vce of 1 ignores an
// absent or unconvertible low-latency counter, and a missing decoder leaves Enc already at "Y".
TEST_P(ActivityFlags, FollowCounters) {
  const FlagsCase& c = GetParam();
  fw::Dictionary statistics;
  if (c.vce) statistics.set(keys::VceCommands, *c.vce);
  if (c.lowLatency) statistics.set(keys::EncoderLowLatencyCommands, *c.lowLatency);
  if (c.decoder) statistics.set(keys::DecoderCommands, *c.decoder);
  app->Enc_load = EncoderUnchanged;
  app->dec_load = DecoderUnchanged;

  if (c.stopsAtKey == nullptr) {
    reading::activityFlags(statistics);
  } else {
    try {
      reading::activityFlags(statistics);
      // ADD_FAILURE rather than FAIL, so the flag checks below still run.
      ADD_FAILURE() << "expected the flags to stop at " << c.stopsAtKey;
    } catch (const fw::KeyNotFoundException& error) {
      EXPECT_EQ(error.key(), c.stopsAtKey);
    }
  }

  EXPECT_EQ(app->Enc_load, c.encoder);
  EXPECT_EQ(app->dec_load, c.decoderFlag);
}

// Busy means positive after truncation to an integer: -1 and Int64Min are idle, and 0.9 truncates
// to 0.
INSTANTIATE_TEST_SUITE_P(
    Counters, ActivityFlags,
    testing::Values(
        FlagsCase{"all_idle", 0, 0, 0, "N", "N", nullptr},
        FlagsCase{"minus_one_is_idle", -1, -1, -1, "N", "N", nullptr},
        FlagsCase{"int64_min_is_idle", Int64Min, Int64Min, Int64Min, "N", "N", nullptr},
        FlagsCase{"vce_busy_low_latency_absent", 1, std::nullopt, 0, "Y", "N", nullptr},
        FlagsCase{"vce_busy_low_latency_unconvertible", 3, "not a number", 0, "Y", "N", nullptr},
        FlagsCase{"low_latency_busy", 0, 7, 0, "Y", "N", nullptr},
        FlagsCase{"low_latency_busy_after_negative_vce", -1, 1, 0, "Y", "N", nullptr},
        FlagsCase{"decoder_busy", 0, 0, 1, "N", "Y", nullptr},
        FlagsCase{"largest_counters", Int64Max, 0, Int64Max, "Y", "Y", nullptr},
        FlagsCase{"counters_as_texts", "2", "0", "12", "Y", "Y", nullptr},
        FlagsCase{"fractional_counters_truncate_to_idle", 0.9, 0.5, 0.99, "N", "N", nullptr},
        FlagsCase{"vce_zero_low_latency_absent", 0, std::nullopt, 5, EncoderUnchanged,
                  DecoderUnchanged, keys::EncoderLowLatencyCommands},
        FlagsCase{"vce_negative_low_latency_absent", -1, std::nullopt, 5, EncoderUnchanged,
                  DecoderUnchanged, keys::EncoderLowLatencyCommands},
        FlagsCase{"vce_absent", std::nullopt, 1, 1, EncoderUnchanged, DecoderUnchanged,
                  keys::VceCommands},
        FlagsCase{"decoder_absent", 0, 1, std::nullopt, "Y", DecoderUnchanged,
                  keys::DecoderCommands}),
    testing_support::labelName);

// Unlike the text "2", the text "35.5" has no integer view, so the flags stop at the first counter
// and neither is written.
TEST_F(ReadingTest, UnconvertibleCounterStopsTheFlagsWithBothUnchanged) {
  fw::Dictionary statistics = testing_support::Reading{.decoder = 1}.dictionary();
  statistics.set(keys::VceCommands, "35.5");
  app->Enc_load = "N";
  app->dec_load = "N";

  EXPECT_THROW(reading::activityFlags(statistics), fw::TypeMismatchException);
  EXPECT_EQ(app->Enc_load, "N");
  EXPECT_EQ(app->dec_load, "N");
}

// ---- The current values, and where they stop.

struct CurrentValuesCase {
  const char* label;
  std::optional<fw::Variant> coreClock, temperature;
  std::int64_t gpuclk, gputemp;  // afterwards; the previous values are 111 and 22
};

class CurrentValues : public ReadingTest, public testing::WithParamInterface<CurrentValuesCase> {};

// The core clock is written before the temperature is read: with the temperature missing, gpuclk
// has 1900 while gputemp keeps 22.
TEST_P(CurrentValues, WriteAsFarAsTheyGet) {
  const CurrentValuesCase& c = GetParam();
  fw::Dictionary statistics;
  if (c.coreClock) statistics.set(keys::CoreClock, *c.coreClock);
  if (c.temperature) statistics.set(keys::Temperature, *c.temperature);
  app->gpuclk = 111;
  app->gputemp = 22;

  // Only with both keys present does the call complete; any missing key must raise.
  bool complete = c.coreClock.has_value() && c.temperature.has_value();
  if (complete) {
    reading::currentValues(statistics);
  } else {
    EXPECT_THROW(reading::currentValues(statistics), fw::KeyNotFoundException);
  }

  EXPECT_EQ(app->gpuclk, c.gpuclk);
  EXPECT_EQ(app->gputemp, c.gputemp);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CurrentValues,
    testing::Values(CurrentValuesCase{"both_present", 1900, 71, 1900, 71},
                    CurrentValuesCase{"integer_views_of_text_and_double", "2100", 64.9, 2100, 64},
                    CurrentValuesCase{"core_clock_absent", std::nullopt, 71, 111, 22},
                    CurrentValuesCase{"temperature_absent", 1900, std::nullopt, 1900, 22},
                    CurrentValuesCase{"both_absent", std::nullopt, std::nullopt, 111, 22}),
    testing_support::labelName);

// ---- The statistics query.

TEST_F(ReadingTest, QueryAsksForTheLastCountedIndex) {
  // Distinct clocks on the two indices show which one the query fetched.
  source->set(0, testing_support::Reading{.coreClock = 100}.dictionary());
  source->set(1, testing_support::Reading{.coreClock = 200}.dictionary());
  app->gpu_count = 2;

  auto statistics = reading::statisticsQuery();

  // asked() records each index requested: exactly one request, for gpu_count - 1.
  EXPECT_EQ(source->asked(), std::vector<std::int64_t>{1});
  EXPECT_EQ(statistics->value(keys::CoreClock).toInt64(), 200);
}

struct MissingIndexCase {
  const char* label;
  std::int64_t gpuCount;
  const char* indexNamed;
};

class QueryWithoutStatistics : public ReadingTest,
                               public testing::WithParamInterface<MissingIndexCase> {};

// A count of 0 asks for index -1; a count of 3 with only index 0 filled asks for the empty index
// 2. gpuclk keeps 5, showing the failed query writes no app field.
TEST_P(QueryWithoutStatistics, RaisesNilObjectNamingTheIndex) {
  source->set(0, testing_support::Reading{}.dictionary());
  app->gpu_count = GetParam().gpuCount;
  app->gpuclk = 5;

  try {
    reading::statisticsQuery();
    ADD_FAILURE() << "expected a nil-object exception";
  } catch (const fw::NilObjectException& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().indexNamed), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(source->asked(), std::vector<std::int64_t>{GetParam().gpuCount - 1});
  EXPECT_EQ(app->gpuclk, 5);
}

INSTANTIATE_TEST_SUITE_P(Indices, QueryWithoutStatistics,
                         testing::Values(MissingIndexCase{"no_gpu_counted_asks_minus_one", 0,
                                                          "index -1"},
                                         MissingIndexCase{"gap_in_indices", 3, "index 2"}),
                         testing_support::labelName);

// The source's reason, when it has one, follows the index after ": ".
struct ReasonCase {
  const char* label;
  const char* reason;
  const char* message;
};

class QueryWithoutStatisticsReason : public ReadingTest,
                                     public testing::WithParamInterface<ReasonCase> {};

TEST_P(QueryWithoutStatisticsReason, EndsTheMessageWithTheSourcesReason) {
  // An empty reason gives the bare message, without the ": " suffix.
  source->setUnavailableReason(GetParam().reason);
  app->gpu_count = 0;
  try {
    reading::statisticsQuery();
    ADD_FAILURE() << "expected a nil-object exception";
  } catch (const fw::NilObjectException& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, QueryWithoutStatisticsReason,
    testing::Values(
        ReasonCase{"none_known", "", "no GPU statistics are available for accelerator index -1"},
        ReasonCase{"no_card", "no amdgpu card under /sys/class/drm",
                   "no GPU statistics are available for accelerator index -1: no amdgpu card "
                   "under /sys/class/drm"}),
    testing_support::labelName);

// ---- The status title stops at any of its keys and gives nothing.

class StatusTitleMissingKey : public ReadingTest,
                              public testing::WithParamInterface<const char*> {};

// Starts from a complete default reading and drops one key, so the only possible cause of the
// exception is that key.
TEST_P(StatusTitleMissingKey, RaisesNamingTheKey) {
  fw::Dictionary full = testing_support::Reading{}.dictionary();
  fw::Dictionary statistics;
  for (const auto& [key, value] : full.entries()) {
    if (key != GetParam()) statistics.set(key, value);
  }
  try {
    reading::statusTitle(statistics);
    ADD_FAILURE() << "expected the title to stop at " << GetParam();
  } catch (const fw::KeyNotFoundException& error) {
    EXPECT_EQ(error.key(), GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, StatusTitleMissingKey,
                         testing::Values(keys::DeviceUtilization, keys::MemoryClock,
                                         keys::TotalPower, keys::FanSpeed),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

}  // namespace
