/*
 * Checks the text parsers behind the amdgpu statistics source, with one table of input texts and
 * expected results per parser: sysfs integers, rounded unit division, the current level in
 * pp_dpm_* files, the runtime power state, uevent keys, numbered card names and DRM fdinfo usage.
 * Each table row is a labelled case, and labelName turns its label into the test name. Each TEST_P
 * hands the row's text to one parser and compares the whole result, so an empty optional marks
 * input the parser must refuse. The uevent check is a plain TEST with its two inputs written
 * inline.
 */
#include "platform/linux/amdgpu/amdgpu_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "amdgpu_test_support.h"
#include "labelled_case.h"

namespace {

using testing_support::PrintTo;

using namespace platform_linux::amdgpu;
using namespace std::string_literals;

// --- sysfs integers --------------------------------------------------------------------------

struct IntegerCase {
  // Names the row in the test output through labelName.
  const char* label;
  std::string text;
  // The value expected once the trailing newline is dropped; the largest_unsigned row shows that
  // the full unsigned 64-bit range is accepted.
  std::uint64_t expected;
};

class AmdgpuAttributeInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(AmdgpuAttributeInteger, Parses) {
  // Wrapping the expected value in an optional turns a refused parse (an empty optional) into a
  // mismatch, instead of letting it be compared against 0.
  EXPECT_EQ(parseAttributeInteger(GetParam().text),
            std::optional<std::uint64_t>(GetParam().expected));
}

// The rows cover leading zeros (007 gives 7) and the top of the unsigned range. The texts that
// must fail come from the shared malformedIntegers table.
INSTANTIATE_TEST_SUITE_P(Cases, AmdgpuAttributeInteger,
                         testing::Values(IntegerCase{"zero", "0\n", 0},
                                         IntegerCase{"busy_percent", "7\n", 7},
                                         IntegerCase{"hertz", "2100000000\n", 2100000000},
                                         IntegerCase{"leading_zeros", "007\n", 7},
                                         IntegerCase{"largest_unsigned", "18446744073709551615\n",
                                                     std::numeric_limits<std::uint64_t>::max()}),
                         testing_support::labelName);

class AmdgpuMalformedAttributeInteger
    : public testing::TestWithParam<amdgpu_tables::MalformedText> {};

TEST_P(AmdgpuMalformedAttributeInteger, GivesNothing) {
  // Every text in malformedIntegers must be refused outright. The source tests reuse the same
  // table to check that such a file yields 0.
  EXPECT_EQ(parseAttributeInteger(GetParam().text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, AmdgpuMalformedAttributeInteger,
                         testing::ValuesIn(amdgpu_tables::malformedIntegers()),
                         testing_support::labelName);

// --- unit conversion -------------------------------------------------------------------------

struct DivisionCase {
  const char* label;
  std::uint64_t value;
  std::uint64_t divisor;
  // Empty when no quotient can be given: either the divisor is zero or the rounded result is above
  // the signed 64-bit maximum.
  std::optional<std::int64_t> expected;
};

class AmdgpuDivideRounded : public testing::TestWithParam<DivisionCase> {};

TEST_P(AmdgpuDivideRounded, RoundsToNearest) {
  // Rounding goes to the nearest whole number, with halves going up. For example, 45500 / 1000 is
  // 45.5 and gives 46, while 1800499999 / 1000000 is 1800.499999 and gives 1800.
  EXPECT_EQ(divideRounded(GetParam().value, GetParam().divisor), GetParam().expected);
}

// The largest_unsigned row divides 18446744073709551615 by 1000000, which is 18446744073709.55. It
// must round up to 18446744073710 even though the value already sits at the top of the range.
// Dividing the same value by 1 exceeds the signed maximum and must fail, while the signed maximum
// itself passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmdgpuDivideRounded,
    testing::Values(
        DivisionCase{"exact", 2100000000, 1000000, 2100},
        DivisionCase{"just_below_half_rounds_down", 1800499999, 1000000, 1800},
        DivisionCase{"half_rounds_up", 45500, 1000, 46},
        DivisionCase{"above_half_rounds_up", 35999999, 1000000, 36},
        DivisionCase{"below_one_half", 499, 1000, 0},
        DivisionCase{"odd_divisor_two_thirds_up", 2, 3, 1},
        DivisionCase{"odd_divisor_one_third_down", 1, 3, 0},
        DivisionCase{"unit_divisor", 1200, 1, 1200},
        DivisionCase{"largest_unsigned_over_million_no_overflow",
                     std::numeric_limits<std::uint64_t>::max(), 1000000, 18446744073710},
        DivisionCase{"beyond_signed_range", std::numeric_limits<std::uint64_t>::max(), 1,
                     std::nullopt},
        DivisionCase{"largest_signed",
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), 1,
                     std::numeric_limits<std::int64_t>::max()},
        DivisionCase{"zero_divisor", 5, 0, std::nullopt}),
    testing_support::labelName);

// --- pp_dpm_* current level ------------------------------------------------------------------

struct DpmCase {
  const char* label;
  std::string text;
  // The MHz number on the first line marked with a star, or empty when no such line parses.
  std::optional<std::int64_t> expected;
};

class AmdgpuCurrentDpmLevel : public testing::TestWithParam<DpmCase> {};

TEST_P(AmdgpuCurrentDpmLevel, Parses) {
  EXPECT_EQ(parseCurrentDpmLevel(GetParam().text), GetParam().expected);
}

// A line counts when it ends in a star. Its index may be a number, S for the sleep level, or
// absent, and the unit may be Mhz or MHz; in first_star_wins the first starred line, 500, is
// taken. The refusals show that the number must be digits alone, followed directly by the unit,
// must fit in 64 bits and must hold no NUL byte. The s suffix keeps the NUL inside the std::string
// instead of ending the literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmdgpuCurrentDpmLevel,
    testing::Values(
        DpmCase{"current_last", "0: 500Mhz \n1: 1800Mhz *\n", 1800},
        DpmCase{"current_first", "0: 500Mhz *\n1: 1800Mhz \n2: 2500Mhz \n", 500},
        DpmCase{"current_in_the_middle", "0: 96Mhz \n1: 456Mhz \n2: 875Mhz *\n3: 1000Mhz \n", 875},
        DpmCase{"line_without_index", "0: 500Mhz \n   400Mhz *\n1: 1800Mhz \n", 400},
        DpmCase{"sleep_line", "S: 19Mhz *\n0: 400Mhz \n1: 1100Mhz \n", 19},
        DpmCase{"sleep_line_not_current", "S: 19Mhz \n0: 400Mhz \n1: 1100Mhz *\n", 1100},
        DpmCase{"capital_h", "0: 300MHz \n1: 1600MHz *\n", 1600},
        DpmCase{"last_line_without_newline", "0: 500Mhz \n1: 1800Mhz *", 1800},
        DpmCase{"first_star_wins", "0: 500Mhz *\n1: 1800Mhz *\n", 500},
        DpmCase{"empty", "", std::nullopt},
        DpmCase{"no_current_line", "0: 500Mhz \n1: 1800Mhz \n", std::nullopt},
        DpmCase{"current_without_number", "0: 500Mhz \n1: Mhz *\n", std::nullopt},
        DpmCase{"current_without_unit", "0: 500Mhz \n1: 1800 *\n", std::nullopt},
        DpmCase{"number_beyond_64_bits", "1: 18446744073709551616Mhz *\n", std::nullopt},
        DpmCase{"nul_inside_number",
                "1: 18\0"s
                "00Mhz *\n",
                std::nullopt},
        DpmCase{"letters_glued_to_number", "1: x800Mhz *\n", std::nullopt},
        DpmCase{"nul_bytes_only", "\0\0\0"s, std::nullopt}),
    testing_support::labelName);

// --- runtime power state, uevent, numbered names --------------------------------------------

struct StatusCase {
  const char* label;
  std::string text;
  // True for both suspended and suspending, so a card on its way to sleep counts as asleep. Every
  // other text, the empty one included, counts as awake.
  bool suspended;
};

class AmdgpuRuntimeStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(AmdgpuRuntimeStatus, TellsSleep) {
  EXPECT_EQ(isSuspended(GetParam().text), GetParam().suspended);
}

// The trailing newline is optional, as the suspended_without_newline row shows.
INSTANTIATE_TEST_SUITE_P(Cases, AmdgpuRuntimeStatus,
                         testing::Values(StatusCase{"suspended", "suspended\n", true},
                                         StatusCase{"suspending", "suspending\n", true},
                                         StatusCase{"suspended_without_newline", "suspended", true},
                                         StatusCase{"active", "active\n", false},
                                         StatusCase{"resuming", "resuming\n", false},
                                         StatusCase{"unsupported", "unsupported\n", false},
                                         StatusCase{"empty", "", false}),
                         testing_support::labelName);

TEST(AmdgpuUevent, GivesDriverAndSlot) {
  // Only DRIVER and PCI_SLOT_NAME are taken. The other keys, including the MODALIAS value split
  // across two literals, must not disturb them.
  const DeviceIdentity identity = parseUevent(
      "DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_ID=1002:73BF\nPCI_SLOT_NAME=0000:03:00.0\nMODALIAS=pci:"
      "v1\n");
  EXPECT_EQ(identity.driver, "amdgpu");
  EXPECT_EQ(identity.pciSlot, "0000:03:00.0");
  // A uevent that lacks both keys leaves both fields empty instead of failing.
  const DeviceIdentity none = parseUevent("MAJOR=226\nMINOR=0\nDEVNAME=dri/card0");
  EXPECT_TRUE(none.driver.empty());
  EXPECT_TRUE(none.pciSlot.empty());
}

struct NameCase {
  const char* label;
  std::string name;
  // The number after the card prefix; empty when anything other than digits follows, or when no
  // digit follows at all.
  std::optional<std::uint64_t> expected;
};

class AmdgpuCardName : public testing::TestWithParam<NameCase> {};

TEST_P(AmdgpuCardName, Parses) {
  EXPECT_EQ(parseNumberedName(GetParam().name, "card"), GetParam().expected);
}

// card0-DP-1 and renderD128 are the kinds of names that sit beside cards under sys/class/drm. Both
// must be refused so that only whole cards are counted.
INSTANTIATE_TEST_SUITE_P(Cases, AmdgpuCardName,
                         testing::Values(NameCase{"card0", "card0", 0},
                                         NameCase{"card12", "card12", 12},
                                         NameCase{"connector", "card0-DP-1", std::nullopt},
                                         NameCase{"render_node", "renderD128", std::nullopt},
                                         NameCase{"bare_prefix", "card", std::nullopt},
                                         NameCase{"version_file", "version", std::nullopt}),
                         testing_support::labelName);

// --- fdinfo ----------------------------------------------------------------------------------

const std::string amdgpuFdinfo =
    "pos:\t0\nflags:\t02100002\nmnt_id:\t26\nino:\t1079\ndrm-driver:\tamdgpu\n"
    "drm-client-id:\t42\ndrm-pdev:\t0000:03:00.0\npasid:\t32770\n"
    "drm-memory-vram:\t1024 KiB\ndrm-memory-gtt:\t2048 KiB\ndrm-memory-cpu:\t0 KiB\n"
    "amd-memory-visible-vram:\t0 KiB\ndrm-engine-gfx:\t9000 ns\ndrm-engine-dec:\t100 ns\n"
    "drm-engine-jpeg:\t20 ns\ndrm-engine-enc:\t300 ns\ndrm-engine-enc_1:\t4000 ns\n"
    "drm-engine-capacity-enc:\t2\n";

struct FdinfoCase {
  const char* label;
  std::string text;
  // In the rows below, the DrmUsage fields go in this order: client id, PCI slot, decode, JPEG,
  // encode, low-latency encode and the total over all engines.
  std::optional<DrmUsage> expected;
};

class AmdgpuDrmFdinfo : public testing::TestWithParam<FdinfoCase> {};

TEST_P(AmdgpuDrmFdinfo, Parses) {
  const auto usage = parseDrmFdinfo(GetParam().text);
  const auto& expected = GetParam().expected;
  // Checking presence first keeps the field comparisons below from dereferencing an empty
  // optional. A case that expects nothing stops here once both sides are empty.
  ASSERT_EQ(usage.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_EQ(usage->clientId, expected->clientId);
  EXPECT_EQ(usage->pciSlot, expected->pciSlot);
  EXPECT_EQ(usage->decode, expected->decode);
  EXPECT_EQ(usage->jpeg, expected->jpeg);
  EXPECT_EQ(usage->encode, expected->encode);
  EXPECT_EQ(usage->encodeLowLatency, expected->encodeLowLatency);
  EXPECT_EQ(usage->allEngines, expected->allEngines);
}

// In every_video_engine, dec 100, jpeg 20, enc 300 and enc_1 4000 fill their own fields, and the
// total adds gfx 9000 to them for 13420. Capacity lines are not times and add nothing. Other
// engines only feed the total (70 + 8 + 1 + 2 = 81); a malformed one is left out of it, and the
// total stops at the largest value instead of wrapping. A malformed video engine time, or a
// missing client id or pdev line, refuses the whole file.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmdgpuDrmFdinfo,
    testing::Values(
        FdinfoCase{"every_video_engine", amdgpuFdinfo,
                   DrmUsage{42, "0000:03:00.0", 100, 20, 300, 4000, 13420}},
        FdinfoCase{"idle_engines_left_out",
                   "drm-driver:\tamdgpu\ndrm-client-id:\t7\ndrm-pdev:\t0000:0b:00.0\ndrm-engine-"
                   "gfx:\t5 ns\n",
                   DrmUsage{7, "0000:0b:00.0", 0, 0, 0, 0, 5}},
        FdinfoCase{"spaces_instead_of_tabs",
                   "drm-client-id: 8\ndrm-pdev: 0000:03:00.0\ndrm-engine-dec: 55 ns\n",
                   DrmUsage{8, "0000:03:00.0", 55, 0, 0, 0, 55}},
        FdinfoCase{"last_line_without_newline",
                   "drm-client-id:\t9\ndrm-pdev:\t0000:03:00.0\ndrm-engine-enc:\t6 ns",
                   DrmUsage{9, "0000:03:00.0", 0, 0, 6, 0, 6}},
        FdinfoCase{"capacity_line_is_not_time",
                   "drm-client-id:\t3\ndrm-pdev:\t0000:03:00.0\ndrm-engine-capacity-dec:\t2\n",
                   DrmUsage{3, "0000:03:00.0", 0, 0, 0, 0, 0}},
        // Graphics, compute and copy engines count towards the total only.
        FdinfoCase{"other_engines_in_the_total",
                   "drm-client-id:\t5\ndrm-pdev:\t0000:03:00.0\ndrm-engine-gfx:\t70 ns\n"
                   "drm-engine-compute:\t8 ns\ndrm-engine-dma:\t1 ns\ndrm-engine-dec:\t2 ns\n",
                   DrmUsage{5, "0000:03:00.0", 2, 0, 0, 0, 81}},
        FdinfoCase{"malformed_other_engine_left_out_of_the_total",
                   "drm-client-id:\t5\ndrm-pdev:\t0000:03:00.0\ndrm-engine-gfx:\tlots ns\n"
                   "drm-engine-dec:\t2 ns\n",
                   DrmUsage{5, "0000:03:00.0", 2, 0, 0, 0, 2}},
        FdinfoCase{"total_held_at_the_largest_value",
                   "drm-client-id:\t5\ndrm-pdev:\t0000:03:00.0\n"
                   "drm-engine-gfx:\t18446744073709551615 ns\ndrm-engine-dec:\t2 ns\n",
                   DrmUsage{5, "0000:03:00.0", 2, 0, 0, 0, 18446744073709551615u}},
        FdinfoCase{"ordinary_file", "pos:\t0\nflags:\t0100002\nmnt_id:\t25\nino:\t5\n",
                   std::nullopt},
        FdinfoCase{"empty", "", std::nullopt},
        FdinfoCase{"no_client_id",
                   "drm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\ndrm-engine-dec:\t5 ns\n",
                   std::nullopt},
        FdinfoCase{"no_device", "drm-driver:\tamdgpu\ndrm-client-id:\t4\ndrm-engine-dec:\t5 ns\n",
                   std::nullopt},
        FdinfoCase{"client_id_not_a_number", "drm-client-id:\tx\ndrm-pdev:\t0000:03:00.0\n",
                   std::nullopt},
        FdinfoCase{"engine_time_not_a_number",
                   "drm-client-id:\t4\ndrm-pdev:\t0000:03:00.0\ndrm-engine-dec:\tlots ns\n",
                   std::nullopt},
        FdinfoCase{"engine_time_without_unit",
                   "drm-client-id:\t4\ndrm-pdev:\t0000:03:00.0\ndrm-engine-dec:\t5\n",
                   std::nullopt},
        FdinfoCase{"engine_time_beyond_64_bits",
                   "drm-client-id:\t4\ndrm-pdev:\t0000:03:00.0\ndrm-engine-enc:"
                   "\t18446744073709551616 ns\n",
                   std::nullopt},
        FdinfoCase{"nul_inside_engine_time",
                   "drm-client-id:\t4\ndrm-pdev:\t0000:03:00.0\ndrm-engine-dec:\t1\0"s
                   "2 ns\n",
                   std::nullopt}),
    testing_support::labelName);

}  // namespace
