/*
 * Drives AmdgpuStatisticsSource over fake sysfs trees built with FakeGpuTree. It checks the exact
 * dictionary each card index gives, the order of the cards, fallbacks between attribute files,
 * rounding, sleep, and the text that explains a missing card. Expected dictionaries start from the
 * fixed figures FakeGpuTree writes, and helpers fill every absent key with 0, because the source
 * reports every key even when a sensor is missing. Each test builds a fresh tree, makes a source
 * on its root and reads through statistics(index), which returns null for an index with no card.
 * Two plain tests check that later changes to the files are followed and that the factory takes
 * its root from KELVARIN_ROOT.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "amdgpu_test_support.h"
#include "fake_gpu_tree.h"
#include "labelled_case.h"
#include "platform/kit/statistics_keys.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"

namespace {

using amdgpu_tables::Figures;
using amdgpu_tables::figuresOf;
using testing_support::FakeGpuTree;
using testing_support::PrintTo;

Figures zeroCounters() {
  // The three command counters, which every dictionary in these trees expects at 0.
  return {{keys::DecoderCommands, 0}, {keys::VceCommands, 0}, {keys::EncoderLowLatencyCommands, 0}};
}

Figures withCounters(Figures figures) {
  // merge only moves over keys the figures lack, so a counter the caller already gave keeps its
  // value.
  figures.merge(zeroCounters());
  return figures;
}

Figures discreteFigures() {
  const auto& f = FakeGpuTree::discreteFigures;
  // The six hardware keys taken from the discrete card's fixed figures, plus the counters: what a
  // fully populated, awake card must give.
  return withCounters({{keys::CoreClock, f.coreClockMhz},
                       {keys::MemoryClock, f.memoryClockMhz},
                       {keys::Temperature, f.temperatureC},
                       {keys::TotalPower, f.powerW},
                       {keys::FanSpeed, f.fanRpm},
                       {keys::DeviceUtilization, f.busyPercent}});
}

Figures allZero() {
  // What a sleeping card gives: every key present, and every value 0.
  return withCounters({{keys::CoreClock, 0},
                       {keys::MemoryClock, 0},
                       {keys::Temperature, 0},
                       {keys::TotalPower, 0},
                       {keys::FanSpeed, 0},
                       {keys::DeviceUtilization, 0}});
}

// The figures given, every other key 0: a card lacking a sensor still holds every key.
Figures only(Figures figures) {
  figures.merge(allZero());
  return figures;
}

Figures with(Figures figures, const char* key, std::int64_t value) {
  // Overwrites a single key, for cases that change one file of an otherwise standard card.
  figures[key] = value;
  return figures;
}

Figures apuFigures() {
  const auto& f = FakeGpuTree::apuFigures;
  // FanSpeed and MemoryClock are left out here, so only() sets them to 0.
  return only({{keys::CoreClock, f.coreClockMhz},
               {keys::Temperature, f.temperatureC},
               {keys::TotalPower, f.powerW},
               {keys::DeviceUtilization, f.busyPercent}});
}

// --- which cards, and the dictionary each gives ----------------------------------------------

struct TreeCase {
  const char* label;
  std::function<void(FakeGpuTree&)> build;
  // The dictionary of each index from 0; the index after the last gives nothing.
  std::vector<Figures> expected;
};

class AmdgpuSourceOnTree : public testing::TestWithParam<TreeCase> {};

TEST_P(AmdgpuSourceOnTree, GivesTheExactDictionaries) {
  FakeGpuTree tree;
  GetParam().build(tree);
  platform_linux::AmdgpuStatisticsSource source(tree.root().string());
  const auto& expected = GetParam().expected;
  // The indices are asked in order from 0, and a mismatch names its index in the failure message.
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(figuresOf(source.statistics(static_cast<std::int64_t>(index))), expected[index])
        << "index " << index;
  }
  // One past the last card, a negative index and a far index must all give null, not a dictionary
  // of zeros.
  EXPECT_EQ(source.statistics(static_cast<std::int64_t>(expected.size())), nullptr);
  EXPECT_EQ(source.statistics(-1), nullptr);
  EXPECT_EQ(source.statistics(1000), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, AmdgpuSourceOnTree,
    testing::Values(
        TreeCase{"no_card", [](FakeGpuTree&) {}, {}},
        TreeCase{"discrete_card_with_every_file",
                 [](FakeGpuTree& tree) { tree.addDiscreteCard(0, "0000:03:00.0"); },
                 {discreteFigures()}},
        // amdgpu hides fan1_input and freq2_input on APUs: every key is still there, as 0.
        TreeCase{"apu_without_fan_and_memory_clock",
                 [](FakeGpuTree& tree) { tree.addApuCard(0, "0000:c4:00.0"); },
                 {apuFigures()}},
        // The program shows the last index: a discrete card, though the APU's slot is higher.
        TreeCase{"integrated_cards_first_then_discrete_each_by_slot",
                 [](FakeGpuTree& tree) {
                   // The expected order is the APU at c4, the APU at c5 (busy 2), the discrete
                   // card at 03, then the discrete card at 0b (busy 11). Integrated cards come
                   // first, each group is sorted by slot, and card numbers play no part.
                   tree.addDiscreteCard(0, "0000:0b:00.0").setBusyPercent(11);
                   tree.addApuCard(1, "0000:c4:00.0");
                   tree.addDiscreteCard(2, "0000:03:00.0");
                   tree.addApuCard(3, "0000:c5:00.0").setBusyPercent(2);
                 },
                 {apuFigures(), with(apuFigures(), keys::DeviceUtilization, 2), discreteFigures(),
                  with(discreteFigures(), keys::DeviceUtilization, 11)}},
        // amdgpu registers no hwmon folder with DPM off or failed: such a card has no figures and
        // is never the one shown while another card has them.
        TreeCase{"card_without_hwmon_first_then_integrated_then_discrete",
                 [](FakeGpuTree& tree) {
                   // Expected order: first the hwmon-less card at 0b, which gives only its busy
                   // percent of 3. The APU comes next, and the discrete card last, its busy
                   // percent of 11 marking it as card0.
                   tree.addDiscreteCard(0, "0000:03:00.0").setBusyPercent(11);
                   tree.addApuCard(1, "0000:c4:00.0");
                   tree.addAmdgpuCard(2, "0000:0b:00.0").setBusyPercent(3);
                 },
                 {only({{keys::DeviceUtilization, 3}}), apuFigures(),
                  with(discreteFigures(), keys::DeviceUtilization, 11)}},
        TreeCase{"suspended_card_with_nonzero_files_is_idle",
                 [](FakeGpuTree& tree) {
                   tree.addDiscreteCard(0, "0000:03:00.0").setRuntimeStatus("suspended");
                 },
                 {allZero()}},
        TreeCase{"card_going_to_sleep_is_idle",
                 [](FakeGpuTree& tree) {
                   tree.addDiscreteCard(0, "0000:03:00.0").setRuntimeStatus("suspending");
                 },
                 {allZero()}},
        TreeCase{"no_runtime_power_management_is_awake",
                 [](FakeGpuTree& tree) {
                   // Without runtime_status the card is read as awake and gives its full figures.
                   tree.addDiscreteCard(0, "0000:03:00.0").removeDeviceFile("power/runtime_status");
                 },
                 {discreteFigures()}},
        TreeCase{"only_pp_dpm_clocks",
                 [](FakeGpuTree& tree) {
                   // Only the starred levels count: 400 for the core, from the line without an
                   // index, and 1000 for memory.
                   tree.addAmdgpuCard(0, "0000:03:00.0")
                       .setCoreClockLevels("0: 500Mhz \n   400Mhz *\n1: 1800Mhz \n")
                       .setMemoryClockLevels("0: 96Mhz \n1: 1000Mhz *\n");
                 },
                 {only({{keys::CoreClock, 400}, {keys::MemoryClock, 1000}})}},
        TreeCase{"two_cards_in_reverse_card_number_order",
                 [](FakeGpuTree& tree) {
                   // card1 sits at slot 03 and so comes first, giving busy 10 at index 0.
                   tree.addAmdgpuCard(0, "0000:0b:00.0").setBusyPercent(20);
                   tree.addAmdgpuCard(1, "0000:03:00.0").setBusyPercent(10);
                 },
                 {only({{keys::DeviceUtilization, 10}}), only({{keys::DeviceUtilization, 20}})}},
        TreeCase{"connectors_render_nodes_and_other_drivers_ignored",
                 [](FakeGpuTree& tree) {
                   // Only card1 uses amdgpu, so the i915 card, the nouveau card and the connector
                   // folders leave exactly one index.
                   tree.addOtherCard(0, "0000:00:02.0", "i915");
                   tree.addDiscreteCard(1, "0000:03:00.0");
                   tree.addOtherCard(2, "0000:01:00.0", "nouveau");
                   tree.addConnector(0, "HDMI-A-1");
                   tree.addConnector(1, "DP-1");
                   tree.addConnector(1, "DP-2");
                 },
                 {discreteFigures()}},
        TreeCase{"card_without_slot_name_ignored",
                 [](FakeGpuTree& tree) {
                   // card0's uevent has no PCI_SLOT_NAME, so that card is skipped and card1
                   // becomes index 0.
                   tree.addAmdgpuCard(0, "0000:03:00.0").setDeviceFile("uevent", "DRIVER=amdgpu\n");
                   tree.addAmdgpuCard(1, "0000:04:00.0").setBusyPercent(3);
                 },
                 {only({{keys::DeviceUtilization, 3}})}},
        TreeCase{"fallbacks_when_first_choices_missing",
                 [](FakeGpuTree& tree) {
                   // The expected clocks of 1800 and 875, a temperature 7 above and a power 1
                   // above the card's figures show that each value now comes from a second file in
                   // the fake card.
                   tree.addDiscreteCard(0, "0000:03:00.0")
                       .removeHwmonFile("freq1_input")
                       .removeHwmonFile("freq2_input")
                       .removeHwmonFile("temp1_input")
                       .removeHwmonFile("power1_average");
                 },
                 {only({{keys::CoreClock, 1800},
                        {keys::MemoryClock, 875},
                        {keys::Temperature, FakeGpuTree::discreteFigures.temperatureC + 7},
                        {keys::TotalPower, FakeGpuTree::discreteFigures.powerW + 1},
                        {keys::FanSpeed, FakeGpuTree::discreteFigures.fanRpm},
                        {keys::DeviceUtilization, FakeGpuTree::discreteFigures.busyPercent}})}},
        TreeCase{"fallbacks_when_first_choices_malformed",
                 [](FakeGpuTree& tree) {
                   // A malformed first choice is treated like a missing one: fast, the empty text
                   // and the negative -3 all fall back. freq2_input is untouched, so the memory
                   // clock keeps its figure.
                   tree.addDiscreteCard(0, "0000:03:00.0")
                       .setHwmonFile("freq1_input", "fast\n")
                       .setHwmonFile("temp1_input", "")
                       .setHwmonFile("power1_average", "-3\n");
                 },
                 {only({{keys::CoreClock, 1800},
                        {keys::MemoryClock, FakeGpuTree::discreteFigures.memoryClockMhz},
                        {keys::Temperature, FakeGpuTree::discreteFigures.temperatureC + 7},
                        {keys::TotalPower, FakeGpuTree::discreteFigures.powerW + 1},
                        {keys::FanSpeed, FakeGpuTree::discreteFigures.fanRpm},
                        {keys::DeviceUtilization, FakeGpuTree::discreteFigures.busyPercent}})}},
        TreeCase{"values_rounded_to_nearest_unit",
                 [](FakeGpuTree& tree) {
                   // Clocks go from hertz to MHz by dividing by 1000000, temperature from
                   // millidegrees by 1000, and power from microwatts by 1000000. So 2099500000 is
                   // 2099.5 and rounds up to 2100, 1000499999 gives 1000, 45500 gives 46 and
                   // 35499999 gives 35.
                   tree.addAmdgpuCard(0, "0000:03:00.0")
                       .setCoreClockHz(2099500000)
                       .setMemoryClockHz(1000499999)
                       .setEdgeTemperature(45500)
                       .setAveragePower(35499999);
                 },
                 {only({{keys::CoreClock, 2100},
                        {keys::MemoryClock, 1000},
                        {keys::Temperature, 46},
                        {keys::TotalPower, 35}})}},
        TreeCase{"lowest_numbered_hwmon_folder",
                 [](FakeGpuTree& tree) {
                   // hwmon10 sorts before hwmon2 as text, not as a number.
                   tree.addAmdgpuCard(0, "0000:03:00.0").setEdgeTemperature(40000);
                   // The expected 40 comes from the temperature set just above, so the 99000 in
                   // hwmon10 must not be the one read.
                   tree.card(0).setDeviceFile("hwmon/hwmon10/temp1_input", "99000\n");
                 },
                 {only({{keys::Temperature, 40}})}},
        // Neither blocks the reader (a FIFO's open, an endless file's read): each counts as no
        // sensor.
        TreeCase{"fifo_and_oversized_file_in_place_of_attributes",
                 [](FakeGpuTree& tree) {
                   auto& card =
                       tree.addDiscreteCard(0, "0000:03:00.0").removeHwmonFile("fan1_input");
                   ASSERT_EQ(::mkfifo((card.hwmonFolder() / "fan1_input").c_str(), 0644), 0);
                   // 3 << 20 writes 3145728 digits, far more than any real attribute holds, and
                   // utilization must come out as 0.
                   card.setDeviceFile("gpu_busy_percent", std::string(3 << 20, '7'));
                 },
                 {with(with(discreteFigures(), keys::FanSpeed, 0), keys::DeviceUtilization, 0)}},
        TreeCase{"no_hwmon_folder",
                 [](FakeGpuTree& tree) { tree.addAmdgpuCard(0, "0000:03:00.0").setBusyPercent(0); },
                 {only({{keys::DeviceUtilization, 0}})}}),
    testing_support::labelName);

// --- malformed attribute texts ---------------------------------------------------------------

struct MalformedInFile {
  amdgpu_tables::MalformedText text;
  const char* file;  // relative to device/, or "hwmon:" and a name
  const char* key;
};

std::vector<MalformedInFile> malformedInFiles() {
  std::vector<MalformedInFile> cases;
  // Each malformed text is tried both in a hwmon file and in a device file, so both ways of
  // reading an attribute are covered.
  for (const auto& text : amdgpu_tables::malformedIntegers()) {
    cases.push_back({text, "hwmon:fan1_input", keys::FanSpeed});
    cases.push_back({text, "gpu_busy_percent", keys::DeviceUtilization});
  }
  // 9223372036854775808 is 2^63, one above the signed 64-bit maximum. It is a valid unsigned
  // number, yet it must still give 0.
  cases.push_back(
      {{"beyond_signed_64_bits", "9223372036854775808\n"}, "hwmon:fan1_input", keys::FanSpeed});
  return cases;
}

void PrintTo(const MalformedInFile& malformed, std::ostream* out) {
  *out << malformed.text.label << " in " << malformed.file;
}

class AmdgpuMalformedAttribute : public testing::TestWithParam<MalformedInFile> {};

TEST_P(AmdgpuMalformedAttribute, GivesZeroAndKeepsTheOthers) {
  FakeGpuTree tree;
  auto& card = tree.addDiscreteCard(0, "0000:03:00.0");
  const std::string file = GetParam().file;
  if (file.starts_with("hwmon:")) {
    // substr(6) drops the six characters of the hwmon: prefix.
    card.setHwmonFile(file.substr(6), GetParam().text.text);
  } else {
    card.setDeviceFile(file, GetParam().text.text);
  }
  platform_linux::AmdgpuStatisticsSource source(tree.root().string());
  Figures expected = discreteFigures();
  // Only the damaged key drops to 0; every other key must keep its discrete figure.
  expected[GetParam().key] = 0;
  EXPECT_EQ(figuresOf(source.statistics(0)), expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, AmdgpuMalformedAttribute, testing::ValuesIn(malformedInFiles()),
                         [](const testing::TestParamInfo<MalformedInFile>& info) {
                           std::string name =
                               std::string(info.param.text.label) + "_in_" + info.param.file;
                           for (char& c : name) {
                             // GoogleTest allows only letters, digits and underscores in test
                             // names, so the colon and any other sign become underscores.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// --- why there is nothing ----------------------------------------------------------------------

struct ReasonCase {
  const char* label;
  std::function<void(FakeGpuTree&)> build;
  std::int64_t index;  // asked after indices 0 to 3, as the program counts its GPUs
  const char* reason;  // "{root}" stands for the tree's root
};

class AmdgpuUnavailableReason : public testing::TestWithParam<ReasonCase> {};

TEST_P(AmdgpuUnavailableReason, SaysWhyThereIsNoCard) {
  FakeGpuTree tree;
  GetParam().build(tree);
  platform_linux::AmdgpuStatisticsSource source(tree.root().string());
  for (std::int64_t index = 0; index <= 3; ++index) source.statistics(index);
  EXPECT_EQ(source.statistics(GetParam().index), nullptr);
  std::string reason = GetParam().reason;
  // Every reason in the table must contain {root}: otherwise find gives npos and replace throws.
  reason.replace(reason.find("{root}"), 6, tree.root().string());
  // With index -1 the reason speaks for the tree as a whole: either no amdgpu card at all, or the
  // error met while reading the only card's runtime_status.
  EXPECT_EQ(source.unavailableReason(GetParam().index), reason);
}

const char* const noCard =
    "no amdgpu card under {root}/sys/class/drm (Kelvarin reads AMD GPUs that use the amdgpu "
    "driver)";

INSTANTIATE_TEST_SUITE_P(
    Trees, AmdgpuUnavailableReason,
    testing::Values(
        ReasonCase{"no_card", [](FakeGpuTree&) {}, -1, noCard},
        ReasonCase{"other_drivers_only",
                   [](FakeGpuTree& tree) { tree.addOtherCard(0, "0000:00:02.0", "i915"); }, -1,
                   noCard},
        ReasonCase{"index_past_the_cards",
                   [](FakeGpuTree& tree) { tree.addDiscreteCard(0, "0000:03:00.0"); }, 1,
                   "no amdgpu card at index 1 of the 1 under {root}/sys/class/drm"},
        ReasonCase{"power_state_unreadable",
                   [](FakeGpuTree& tree) {
                     auto& card = tree.addDiscreteCard(0, "0000:03:00.0");
                     card.removeDeviceFile("power/runtime_status");
                     // A folder in place of runtime_status makes the read fail, and the system
                     // message, Is a directory, is carried into the reason.
                     std::filesystem::create_directory(card.deviceFolder() /
                                                       "power/runtime_status");
                   },
                   -1,
                   "cannot read {root}/sys/class/drm/card0/device/power/runtime_status: Is a "
                   "directory"},
        ReasonCase{"power_state_not_a_regular_file",
                   [](FakeGpuTree& tree) {
                     auto& card = tree.addDiscreteCard(0, "0000:03:00.0");
                     card.removeDeviceFile("power/runtime_status");
                     // A FIFO in place of runtime_status is reported as not a regular file.
                     ASSERT_EQ(
                         ::mkfifo((card.deviceFolder() / "power/runtime_status").c_str(), 0644), 0);
                   },
                   -1,
                   "cannot read {root}/sys/class/drm/card0/device/power/runtime_status: not a "
                   "regular file"}),
    testing_support::labelName);

// --- values follow the files -----------------------------------------------------------------

TEST(AmdgpuSource, FollowsChangedValuesAndSleep) {
  FakeGpuTree tree;
  auto& card = tree.addDiscreteCard(0, "0000:03:00.0");
  platform_linux::AmdgpuStatisticsSource source(tree.root().string());
  // The same source object is used throughout, so each later call must read the files again rather
  // than keep its first answer.
  ASSERT_EQ(figuresOf(source.statistics(0)), discreteFigures());

  // 71000 millidegrees gives 71.
  card.setBusyPercent(93).setEdgeTemperature(71000).setFanRpm(2450);
  Figures busier = discreteFigures();
  busier[keys::DeviceUtilization] = 93;
  busier[keys::Temperature] = 71;
  busier[keys::FanSpeed] = 2450;
  EXPECT_EQ(figuresOf(source.statistics(0)), busier);

  card.setRuntimeStatus("suspended");
  EXPECT_EQ(figuresOf(source.statistics(0)), allZero());

  // Waking brings back the changed values, so a spell of sleep leaves no zeros behind in the
  // source.
  card.setRuntimeStatus("active");
  EXPECT_EQ(figuresOf(source.statistics(0)), busier);
}

TEST(AmdgpuSource, FactoryReadsTheRootFromTheEnvironment) {
  FakeGpuTree tree;
  tree.addDiscreteCard(0, "0000:03:00.0");
  // The variable is saved here and restored before any check, so a failing expectation cannot
  // leave it pointing at this tree for later tests.
  const char* saved = std::getenv("KELVARIN_ROOT");
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("KELVARIN_ROOT", (tree.root().string() + "/").c_str(), 1);
  // The root was given with a trailing slash, which the factory must accept.
  auto source = platform_linux::makeStatisticsSource();
  if (previous) {
    ::setenv("KELVARIN_ROOT", previous->c_str(), 1);
  } else {
    ::unsetenv("KELVARIN_ROOT");
  }
  // By now the variable holds its old value again, so the source must have taken its root when it
  // was made.
  EXPECT_EQ(figuresOf(source->statistics(0)), discreteFigures());
  EXPECT_EQ(source->statistics(1), nullptr);
}

}  // namespace
