/*
 * Tests the Window1 timer action that reads one GPU's statistics and writes the application's
 * current values, peaks, encoder and decoder flags, the peak-values item's title and the status
 * title. TickTest puts the application in a known earlier state. Each test changes the statistics
 * source or the application's items, fires the timer once and compares a Written snapshot with the
 * expected one. The stop cases fix the order of the steps, because a missing key or item leaves
 * exactly the writes made before it. Other tests cover strictly-greater signed peaks, a fresh
 * query on every tick, release of the reading, and error reports through the front-end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/kit/memory_front_end.h"
#include "platform/kit/statistics_keys.h"
#include "sampler/window1.h"
#include "test_support.h"

namespace {

using testing_support::PrintTo;

// Used by the peak cases to check that comparisons and titles work at the ends of the signed
// 64-bit range.
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();

// What a tick can write: the application's properties and the titles the front-end was given.
struct Written {
  // The application's current and peak values right after the tick; they keep their SetUp values
  // when the tick stops before reaching them.
  std::int64_t gpuclk, gputemp, maxGPUCLK, maxTemp;
  // Set to "Y" or "N" by the tick; SetUp starts both at "N".
  std::string Enc_load, dec_load;
  // Every title the front-end was given during the tick, in order, so an intermediate peak title
  // shows as well as the final one.
  std::vector<std::string> peakTitles, statusTitles;
  // The defaulted equality lets one EXPECT_EQ compare a whole snapshot.
  bool operator==(const Written&) const = default;
};

// Gives googletest a readable form of a snapshot, so a failing comparison shows every field.
void PrintTo(const Written& w, std::ostream* out) {
  *out << "{gpuclk " << w.gpuclk << ", gputemp " << w.gputemp << ", maxGPUCLK " << w.maxGPUCLK
       << ", maxTemp " << w.maxTemp << ", Enc_load \"" << w.Enc_load << "\", dec_load \""
       << w.dec_load << "\", peak titles " << testing::PrintToString(w.peakTitles)
       << ", status titles " << testing::PrintToString(w.statusTitles) << "}";
}

// The application as a tick finds it: one GPU, a status item, the peak-values item, and the
// state a previous reading left.
class TickTest : public testing_support::ApplicationTest {
 protected:
  // The starting values differ from every test reading, so any write the tick makes shows in the
  // snapshot.
  void SetUp() override {
    ApplicationTest::SetUp();
    app->gpu_count = 1;
    app->gpuclk = 100;
    app->gputemp = 40;
    app->maxGPUCLK = 500;
    app->maxTemp = 50;
    app->Enc_load = "N";
    app->dec_load = "N";
    app->s = statusItem;
    app->maxGPUvalues = peaksItem;
    peaksItem->ID = 2;
    // Gives the peaks item the title that matches maxTemp 50 and maxGPUCLK 500.
    peaksItem->CreateMenuItem("Max Temp: 50  Max CLK: 500", "");
    statusItem->Title("previous title");
    // Clears the title set just above, so statusTitles holds only what the tick itself sets.
    frontEnd.statusTitles.clear();
    // A full default reading at index 0, the index asked for when gpu_count is 1, so tests that
    // set no reading still complete.
    source->set(0, testing_support::Reading{}.dictionary());
    // The timer starts disabled, so only tick() or advance() can make it run.
    window = Window1::instance();
  }

  // Fires the window's timer once, as an expiry does.
  void tick() { window->Timer1()->fire(); }

  // Collects every menu item title the front-end recorded; any title set on an item other than the
  // peaks item fails the test.
  std::vector<std::string> peakTitles() const {
    std::vector<std::string> titles;
    for (const auto& set : frontEnd.menuItemTitles) {
      EXPECT_EQ(set.item, peaksItem.get()) << "a tick sets no other menu item's title";
      titles.push_back(set.title);
    }
    return titles;
  }

  // Takes the snapshot compared by the stop cases and by
  // NoGpuCountedAsksIndexMinusOneAndWritesNothing.
  Written written() const {
    return {app->gpuclk,   app->gputemp,  app->maxGPUCLK, app->maxTemp,
            app->Enc_load, app->dec_load, peakTitles(),   frontEnd.statusTitles};
  }

  std::shared_ptr<NSStatusItemKit> statusItem = std::make_shared<NSStatusItemKit>();
  std::shared_ptr<MyCocoamenuitem> peaksItem = std::make_shared<MyCocoamenuitem>("", "");
  std::shared_ptr<Window1> window;
};

// ---- Where a tick stops, and what it has written by then.

// Both peaks rise and both flags turn on, so every write shows.
const testing_support::Reading RisingReading{.coreClock = 900,
                                             .memoryClock = 800,
                                             .temperature = 70,
                                             .power = 12,
                                             .fan = 1200,
                                             .utilization = 7,
                                             .decoder = 2,
                                             .encoderLowLatency = 3,
                                             .vce = 0};

// Set first when both peaks rise: the clock peak is already 900 and the temperature peak is still
// 50.
const std::string ClockPeakTitle = "Max Temp: 50  Max CLK: 900";
// Set next, once the temperature peak has also risen to 70.
const std::string BothPeaksTitle = "Max Temp: 70  Max CLK: 900";
// Built from RisingReading: utilization 7, decoder 2 and low-latency encoder 3 give Y and Y,
// clocks 900/800, 70 degrees, 12 W, 1200 RPM.
const std::string RisingStatusTitle =
    "Load:7%   Dec:Y Enc:Y  GPU/VRAM:900/800MHz  70C  12W  1200RPM";

// Each snapshot is the one left by a tick that stops after one more step: nothing at all, the core
// clock only, values and peaks, then the encoder flag, then the decoder flag, and last the status
// title.
const Written Nothing{100, 40, 500, 50, "N", "N", {}, {}};
const Written CoreClockOnly{900, 40, 500, 50, "N", "N", {}, {}};
const Written ValuesAndPeaks{900, 70, 900, 70, "N", "N", {ClockPeakTitle, BothPeaksTitle}, {}};
const Written AlsoEncoder{900, 70, 900, 70, "Y", "N", {ClockPeakTitle, BothPeaksTitle}, {}};
const Written AllButStatusTitle{900, 70, 900, 70, "Y", "Y", {ClockPeakTitle, BothPeaksTitle}, {}};
const Written Everything{
    900, 70, 900, 70, "Y", "Y", {ClockPeakTitle, BothPeaksTitle}, {RisingStatusTitle}};

// One way a tick can end, given as changes to RisingReading and to the application's items, with
// the exception and writes it must produce.
struct StopCase {
  const char* label;
  // Removed from the rising reading, so looking it up raises KeyNotFoundException.
  const char* absentKey = nullptr;
  const char* changedKey = nullptr;  // given changedValue instead of the rising reading's
  // Applied after absentKey is removed, so a case can drop one key and change another.
  fw::Variant changedValue{};
  // Removes the whole dictionary at index 0, so the statistics query itself finds nothing.
  bool noStatistics = false;
  bool noPeaksItem = false;
  bool noStatusItem = false;
  const char* raises = nullptr;  // the exception's class, nullptr when the tick completes
  const char* keyNamed = nullptr;
  // Empty titles here mean that the status item's own title must stay "previous title".
  Written written{};
};

class TickStops : public TickTest, public testing::WithParamInterface<StopCase> {};

// Builds the case's reading, runs one tick, and checks the exception class, the key it names, and
// every value and title written before it.
TEST_P(TickStops, HavingWrittenExactly) {
  const StopCase& c = GetParam();
  fw::Dictionary statistics = RisingReading.dictionary();
  // Copies every entry except the absent key into a new dictionary.
  if (c.absentKey != nullptr) {
    fw::Dictionary without;
    for (const auto& [key, value] : statistics.entries()) {
      if (key != c.absentKey) without.set(key, value);
    }
    statistics = without;
  }
  if (c.changedKey != nullptr) statistics.set(c.changedKey, c.changedValue);
  source->set(0, statistics);
  // Runs after set so that index 0 is left with no dictionary at all.
  if (c.noStatistics) source->remove(0);
  if (c.noPeaksItem) app->maxGPUvalues = nullptr;
  if (c.noStatusItem) app->s = nullptr;

  std::string raised;
  std::string key;
  // KeyNotFoundException is caught first so that its key can be recorded; any other exception
  // escapes and fails the test.
  try {
    tick();
  } catch (const fw::KeyNotFoundException& error) {
    raised = error.className();
    key = error.key();
  } catch (const fw::RuntimeException& error) {
    raised = error.className();
  }

  // An empty string stands for a tick that completes, and for a raised exception that names no
  // key.
  EXPECT_EQ(raised, c.raises ? c.raises : "");
  EXPECT_EQ(key, c.keyNamed ? c.keyNamed : "");
  EXPECT_EQ(written(), c.written);
  if (c.written.statusTitles.empty()) {
    EXPECT_EQ(statusItem->Title(), "previous title");
  }
}

// From the writes each case expects, the tick reads the core clock, then the temperature. It
// raises the clock peak and sets a title, then raises the temperature peak and sets a title. It
// reads VCE and, only when VCE is idle, the low-latency encoder. Then it reads the decoder and
// checks the status item. Last it reads utilization, memory clock, power and fan for the status
// title. With no peaks item the tick stops at the first title it tries to set, so the peak for the
// other value keeps its old number.
INSTANTIATE_TEST_SUITE_P(
    Steps, TickStops,
    testing::Values(StopCase{.label = "completes", .written = Everything},
                    StopCase{.label = "no_statistics",
                             .noStatistics = true,
                             .raises = "NilObjectException",
                             .written = Nothing},
                    StopCase{.label = "core_clock_absent",
                             .absentKey = keys::CoreClock,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::CoreClock,
                             .written = Nothing},
                    StopCase{.label = "temperature_absent",
                             .absentKey = keys::Temperature,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::Temperature,
                             .written = CoreClockOnly},
                    StopCase{.label = "temperature_unconvertible",
                             .changedKey = keys::Temperature,
                             .changedValue = "35.5",
                             .raises = "TypeMismatchException",
                             .written = CoreClockOnly},
                    StopCase{.label = "no_peaks_item_when_the_clock_rises",
                             .noPeaksItem = true,
                             .raises = "NilObjectException",
                             .written = {900, 70, 900, 50, "N", "N", {}, {}}},
                    StopCase{.label = "no_peaks_item_when_only_the_temperature_rises",
                             .changedKey = keys::CoreClock,
                             .changedValue = 500,
                             .noPeaksItem = true,
                             .raises = "NilObjectException",
                             .written = {500, 70, 500, 70, "N", "N", {}, {}}},
                    StopCase{.label = "vce_absent",
                             .absentKey = keys::VceCommands,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::VceCommands,
                             .written = ValuesAndPeaks},
                    StopCase{.label = "low_latency_absent_vce_idle",
                             .absentKey = keys::EncoderLowLatencyCommands,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::EncoderLowLatencyCommands,
                             .written = ValuesAndPeaks},
                    StopCase{.label = "low_latency_absent_vce_busy",
                             .absentKey = keys::EncoderLowLatencyCommands,
                             .changedKey = keys::VceCommands,
                             .changedValue = 1,
                             .written = Everything},
                    StopCase{.label = "decoder_absent",
                             .absentKey = keys::DecoderCommands,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::DecoderCommands,
                             .written = AlsoEncoder},
                    StopCase{.label = "no_status_item",
                             .noStatusItem = true,
                             .raises = "NilObjectException",
                             .written = AllButStatusTitle},
                    // The status item is checked before any key of the title is looked up.
                    StopCase{.label = "no_status_item_and_utilization_absent",
                             .absentKey = keys::DeviceUtilization,
                             .noStatusItem = true,
                             .raises = "NilObjectException",
                             .written = AllButStatusTitle},
                    StopCase{.label = "utilization_absent",
                             .absentKey = keys::DeviceUtilization,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::DeviceUtilization,
                             .written = AllButStatusTitle},
                    StopCase{.label = "memory_clock_absent",
                             .absentKey = keys::MemoryClock,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::MemoryClock,
                             .written = AllButStatusTitle},
                    StopCase{.label = "power_absent",
                             .absentKey = keys::TotalPower,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::TotalPower,
                             .written = AllButStatusTitle},
                    StopCase{.label = "fan_speed_absent",
                             .absentKey = keys::FanSpeed,
                             .raises = "KeyNotFoundException",
                             .keyNamed = keys::FanSpeed,
                             .written = AllButStatusTitle}),
    testing_support::labelName);

// ---- The peaks: strictly greater, signed 64-bit, one title per rising peak.

struct PeakCase {
  // Names the test instance through labelName.
  const char* label;
  std::int64_t maxGPUCLK, maxTemp;  // before the tick
  std::int64_t coreClock, temperature;
  // Empty when neither value is strictly above its peak.
  std::vector<std::string> peakTitles;  // in the order they were set
  std::int64_t maxGPUCLKAfter, maxTempAfter;
};

class TickPeaks : public TickTest, public testing::WithParamInterface<PeakCase> {};

// Runs one complete tick from the given peaks and reading, then checks the titles set and the
// peaks left.
TEST_P(TickPeaks, RiseOnlyAboveThePeak) {
  const PeakCase& c = GetParam();
  app->maxGPUCLK = c.maxGPUCLK;
  app->maxTemp = c.maxTemp;
  // Only the core clock and temperature change; every other key keeps its default, so the tick
  // completes.
  source->set(0, testing_support::Reading{.coreClock = c.coreClock, .temperature = c.temperature}
                     .dictionary());

  tick();

  EXPECT_EQ(peakTitles(), c.peakTitles);
  EXPECT_EQ(app->maxGPUCLK, c.maxGPUCLKAfter);
  EXPECT_EQ(app->maxTemp, c.maxTempAfter);
  EXPECT_EQ(frontEnd.statusTitles.size(), 1u) << "every complete tick sets the status title";
}

// Comparisons are signed and strictly greater. For example, peaks of -1 with readings of 0 and 0
// raise the clock peak to 0 and give the title "Max Temp: -1  Max CLK: 0". The temperature peak
// then rises to 0 and gives a second title. Equal values, lower values and negative readings
// against zero peaks set no title.
INSTANTIATE_TEST_SUITE_P(
    Readings, TickPeaks,
    testing::Values(
        PeakCase{"both_rise_intermediate_then_final",
                 500,
                 50,
                 900,
                 70,
                 {"Max Temp: 50  Max CLK: 900", "Max Temp: 70  Max CLK: 900"},
                 900,
                 70},
        PeakCase{"clock_rises", 500, 50, 501, 50, {"Max Temp: 50  Max CLK: 501"}, 501, 50},
        PeakCase{"temperature_rises", 500, 50, 500, 51, {"Max Temp: 51  Max CLK: 500"}, 500, 51},
        PeakCase{"equal_values_do_not_raise", 500, 50, 500, 50, {}, 500, 50},
        PeakCase{"lower_values_do_not_raise", 500, 50, 499, 49, {}, 500, 50},
        PeakCase{"zero_readings_after_reset_raise_nothing", 0, 0, 0, 0, {}, 0, 0},
        PeakCase{"negative_readings_never_beat_zero", 0, 0, -5, -1, {}, 0, 0},
        PeakCase{"compared_signed_minus_one_to_zero",
                 -1,
                 -1,
                 0,
                 0,
                 {"Max Temp: -1  Max CLK: 0", "Max Temp: 0  Max CLK: 0"},
                 0,
                 0},
        PeakCase{"largest_peak_is_never_beaten",
                 Int64Max,
                 Int64Max,
                 Int64Max,
                 Int64Max,
                 {},
                 Int64Max,
                 Int64Max},
        PeakCase{"smallest_peak_beaten_by_one",
                 Int64Min,
                 Int64Min,
                 Int64Min + 1,
                 Int64Min,
                 {"Max Temp: -9223372036854775808  Max CLK: -9223372036854775807"},
                 Int64Min + 1,
                 Int64Min}),
    testing_support::labelName);

// The second tick meets peaks equal to its readings, so it sets no peak title but still sets the
// status title again.
TEST_F(TickTest, SameReadingTwiceSetsTheStatusTitleAgainAndLeavesThePeaksItem) {
  source->set(0, RisingReading.dictionary());

  tick();
  tick();

  EXPECT_EQ(frontEnd.statusTitles,
            (std::vector<std::string>{RisingStatusTitle, RisingStatusTitle}));
  EXPECT_EQ(peakTitles(), (std::vector<std::string>{ClockPeakTitle, BothPeaksTitle}));
}

// Choosing the peaks item sets both peaks to 0 but leaves its title. A reading of 0 and 0 is not
// above zero, so the title stays BothPeaksTitle. A clock of 5 then sets a title that shows the
// reset temperature peak of 0.
TEST_F(TickTest, AfterResetItemKeepsOldPeaksUntilAReadingAboveZero) {
  source->set(0, RisingReading.dictionary());
  tick();
  MemoryFrontEnd::choose(*peaksItem);
  ASSERT_EQ(app->maxGPUCLK, 0);
  ASSERT_EQ(app->maxTemp, 0);

  source->set(0, testing_support::Reading{.coreClock = 0, .temperature = 0}.dictionary());
  tick();
  EXPECT_EQ(peaksItem->Title(), BothPeaksTitle);

  source->set(0, testing_support::Reading{.coreClock = 5, .temperature = 0}.dictionary());
  tick();
  EXPECT_EQ(peakTitles(),
            (std::vector<std::string>{ClockPeakTitle, BothPeaksTitle, "Max Temp: 0  Max CLK: 5"}));
}

// asked() records each index that is queried. The second title carries the new utilization, so the
// tick uses no reading saved by the first tick.
TEST_F(TickTest, EachTickAsksAfresh) {
  tick();
  source->set(0, testing_support::Reading{.utilization = 99}.dictionary());
  tick();

  EXPECT_EQ(source->asked(), (std::vector<std::int64_t>{0, 0}));
  ASSERT_EQ(frontEnd.statusTitles.size(), 2u);
  EXPECT_EQ(frontEnd.statusTitles[1].substr(0, 9), "Load:99% ");
}

// With gpu_count 0 the tick asks for index gpu_count - 1, which is -1. The source has nothing
// there, so the tick raises NilObjectException naming that index and leaves every value and title
// as SetUp put them.
TEST_F(TickTest, NoGpuCountedAsksIndexMinusOneAndWritesNothing) {
  app->gpu_count = 0;

  try {
    tick();
    ADD_FAILURE() << "expected a nil-object exception";
  } catch (const fw::NilObjectException& error) {
    EXPECT_NE(std::string(error.what()).find("index -1"), std::string::npos) << error.what();
  }

  EXPECT_EQ(source->asked(), std::vector<std::int64_t>{-1});
  EXPECT_EQ(written(), Nothing);
}

// A source that remembers the last dictionary it handed out, without keeping it alive.
class WatchedSource : public StatisticsSource {
 public:
  // Keeps its own copy and gives each caller a new shared dictionary built from it.
  explicit WatchedSource(fw::Dictionary statistics) : statistics_(std::move(statistics)) {}
  std::shared_ptr<fw::Dictionary> statistics(std::int64_t) override {
    auto given = std::make_shared<fw::Dictionary>(statistics_);
    // A weak pointer, so last expires once every owner outside this source has released the
    // dictionary.
    last = given;
    ++asked;
    return given;
  }
  std::weak_ptr<fw::Dictionary> last;
  int asked = 0;

 private:
  fw::Dictionary statistics_;
};

struct ReleaseCase {
  const char* label;
  const char* absentKey;
};

class TickReleasesItsReading : public TickTest, public testing::WithParamInterface<ReleaseCase> {};

// After a tick that completes or stops at a missing key, the weak pointer must have expired, so
// nothing keeps the reading once the tick ends.
TEST_P(TickReleasesItsReading, HoweverItEnds) {
  fw::Dictionary full = testing_support::Reading{}.dictionary();
  fw::Dictionary statistics;
  for (const auto& [key, value] : full.entries()) {
    if (GetParam().absentKey == nullptr || key != GetParam().absentKey) statistics.set(key, value);
  }
  auto watched = std::make_shared<WatchedSource>(statistics);
  // Replaces the fixture's source with the watched one for this tick.
  IORegistryKit::setSource(watched);

  try {
    // The stopping case raises; the exception is dropped because only the query count and the
    // expiry are checked.
    tick();
  } catch (const fw::RuntimeException&) {
  }

  EXPECT_EQ(watched->asked, 1);
  EXPECT_TRUE(watched->last.expired());
}

INSTANTIATE_TEST_SUITE_P(Endings, TickReleasesItsReading,
                         testing::Values(ReleaseCase{"completes", nullptr},
                                         ReleaseCase{"stops_at_a_key", keys::FanSpeed}),
                         testing_support::labelName);

// A tick that fails is reported; the next one that sets its title tells the front-end the report
// has passed, so it does not stand for the rest of the run.
TEST_F(TickTest, AFailedTickIsReportedAndPassesWithTheNextGoodOne) {
  // Runs the timer through advance() instead of fire(), so the event loop catches the failure and
  // reports it to the front-end instead of raising it.
  const auto period = std::chrono::milliseconds(window->Timer1()->period());
  window->Timer1()->setEnabled(true);
  source->remove(0);
  advance(period);
  ASSERT_EQ(frontEnd.errors.size(), 1u);
  // The report starts with the timer's name, the word Action and the exception's class name.
  EXPECT_EQ(frontEnd.errors[0].rfind("timer \"Timer1\" Action: NilObjectException: ", 0), 0u)
      << frontEnd.errors[0];
  EXPECT_EQ(frontEnd.errorsPassed, 0);

  source->set(0, testing_support::Reading{}.dictionary());
  advance(period);
  // The good tick sets one status title, counts one report as passed and adds no new report.
  EXPECT_EQ(frontEnd.statusTitles.size(), 1u);
  EXPECT_EQ(frontEnd.errorsPassed, 1);
  EXPECT_EQ(frontEnd.errors.size(), 1u);
}

}  // namespace
