#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "amdgpu_test_support.h"
#include "fake_gpu_tree.h"
#include "labelled_case.h"
#include "platform/framework/file_calls.h"
#include "platform/kit/statistics_keys.h"
#include "platform/linux/amdgpu/amdgpu_card.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"

namespace {

using amdgpu_tables::Figures;
using amdgpu_tables::figuresOf;
using testing_support::FakeGpuTree;
using testing_support::PrintTo;

// The real calls, counted, with reads of chosen files failing on demand.
class CountingCalls : public fw::FileCalls {
 public:
  CountingCalls() { fw::setFileCalls(this); }
  ~CountingCalls() override { fw::setFileCalls(nullptr); }

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = FileCalls::open(path, flags, mode);
    opened.emplace_back(path);
    if ((flags & O_ACCMODE) != O_RDONLY) openedForWriting.emplace_back(path);
    if (fd >= 0) openNow[fd] = path;
    return fd;
  }
  int close(int fd) override {
    ++closes;
    openNow.erase(fd);
    return FileCalls::close(fd);
  }
  ssize_t read(int fd, void* buffer, size_t size) override {
    ++reads;
    return FileCalls::read(fd, buffer, size);
  }
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override {
    ++preads;
    auto path = openNow.find(fd);
    if (path != openNow.end() && beforePread) beforePread(path->second);
    if (path != openNow.end() && takesTheDevice(path->second)) ++deviceReads;
    if (path != openNow.end() && path->second.ends_with("/power/runtime_status")) ++powerStateReads;
    if (path != openNow.end()) {
      for (const auto& [ending, error] : failures) {
        if (path->second.ends_with(ending)) {
          errno = error;
          return -1;
        }
      }
    }
    return FileCalls::pread(fd, buffer, size, offset);
  }
  int openat(int folderFd, const char* path, int flags, mode_t mode) override {
    openedAt.emplace_back(path);
    auto failure = openatFailures.find(path);
    if (failure != openatFailures.end()) {
      errno = failure->second;
      return -1;
    }
    const int fd = FileCalls::openat(folderFd, path, flags, mode);
    if (fd >= 0) openNow[fd] = path;
    return fd;
  }
  ssize_t readlink(const char* path, char* buffer, size_t size) override {
    ++pathLinks;
    return FileCalls::readlink(path, buffer, size);
  }
  ssize_t readlinkat(int folderFd, const char* path, char* buffer, size_t size) override {
    ++relativeLinks;
    return FileCalls::readlinkat(folderFd, path, buffer, size);
  }
  bool listDirectory(const char* path, std::vector<std::string>& names) override {
    listed.emplace_back(path);
    return FileCalls::listDirectory(path, names);
  }

  // Opened paths that hold part.
  std::vector<std::string> openedContaining(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& path : opened) {
      if (path.find(part) != std::string::npos) found.push_back(path);
    }
    return found;
  }
  std::size_t listedEnding(const std::string& ending) const {
    std::size_t count = 0;
    for (const auto& path : listed) count += path.ends_with(ending) ? 1 : 0;
    return count;
  }
  void forget() {
    opened.clear();
    openedForWriting.clear();
    openedAt.clear();
    listed.clear();
    closes = reads = preads = deviceReads = powerStateReads = pathLinks = relativeLinks = 0;
  }

  // The attributes whose every read takes the device's runtime-PM reference in amdgpu and marks
  // it busy (restarting its autosuspend timer).
  static bool takesTheDevice(const std::string& path) {
    return path.find("/hwmon/") != std::string::npos || path.ends_with("/gpu_busy_percent") ||
           path.find("/pp_dpm_") != std::string::npos;
  }

  std::vector<std::string> opened;
  std::vector<std::string> openedForWriting;
  std::vector<std::string> listed;
  std::map<int, std::string> openNow;
  std::map<std::string, int> failures;  // path ending -> errno for pread
  // Called with the path of each kept-open file just before it is read.
  std::function<void(const std::string& path)> beforePread;
  int closes = 0;
  int reads = 0;
  int preads = 0;
  int deviceReads = 0;
  int powerStateReads = 0;
  std::vector<std::string> openedAt;
  std::map<std::string, int> openatFailures;  // path relative to its folder -> errno
  int pathLinks = 0;
  int relativeLinks = 0;
};

Figures discreteFigures() {
  const auto& f = FakeGpuTree::discreteFigures;
  return {{keys::CoreClock, f.coreClockMhz},   {keys::MemoryClock, f.memoryClockMhz},
          {keys::Temperature, f.temperatureC}, {keys::TotalPower, f.powerW},
          {keys::FanSpeed, f.fanRpm},          {keys::DeviceUtilization, f.busyPercent},
          {keys::DecoderCommands, 0},          {keys::VceCommands, 0},
          {keys::EncoderLowLatencyCommands, 0}};
}

class AmdgpuFileCalls : public testing::Test {
 protected:
  // A card, 20 processes that are no DRM clients and two that are (pids 200 and 201, fd 5).
  void addCardAmongProcesses() {
    tree.addDiscreteCard(0, "0000:03:00.0");
    for (int pid = 100; pid < 120; ++pid) tree.addProcess(pid);
    tree.addDrmClient(200, 5, "0000:03:00.0");
    tree.addDrmClient(201, 5, "0000:03:00.0");
  }
  // A source made long enough ago that its first query walks /proc.
  std::unique_ptr<platform_linux::AmdgpuStatisticsSource> walkingSource() {
    auto source = std::make_unique<platform_linux::AmdgpuStatisticsSource>(tree.root().string(),
                                                                           clock.clock());
    clock.advance(platform_linux::AmdgpuStatisticsSource::firstWalkDelay);
    return source;
  }

  FakeGpuTree tree;
  amdgpu_tables::SteppingClock clock;
  CountingCalls calls;
};

// --- never wake a sleeping GPU ---------------------------------------------------------------

TEST_F(AmdgpuFileCalls, SuspendedCardOpensNothingButItsPowerState) {
  auto& card = tree.addDiscreteCard(0, "0000:03:00.0").setRuntimeStatus("suspended");
  tree.addDrmClient(200, 5, "0000:03:00.0").setEngineTime("dec", 100);
  platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());

  for (int query = 0; query < 3; ++query) {
    ASSERT_NE(source.statistics(0), nullptr);
    clock.advance(platform_linux::AmdgpuStatisticsSource::rescanPeriod);
  }
  const auto opened = calls.openedContaining("/card0/device/");
  const std::set<std::string> cardFiles(opened.begin(), opened.end());
  const std::string device = tree.root().string() + "/sys/class/drm/card0/device/";
  // Its identity is read to know it is an amdgpu card; reading it is the driver core's, not the
  // GPU's.
  EXPECT_EQ(cardFiles, (std::set<std::string>{device + "uevent", device + "power/runtime_status"}));
  EXPECT_TRUE(calls.openedContaining("/proc/").empty());
  // Telling an integrated card from a discrete one lists its hwmon folder once, when the card is
  // first found: a sysfs listing, which never reaches the driver.
  EXPECT_EQ(calls.listedEnding("/hwmon/"), 1u);
  EXPECT_EQ(calls.listedEnding("/proc"), 0u);

  card.setRuntimeStatus("active");
  EXPECT_EQ(figuresOf(source.statistics(0)), discreteFigures());
  EXPECT_FALSE(calls.openedContaining("/card0/device/hwmon/").empty());
}

// --- an idle card is left to autosuspend ------------------------------------------------------

// What an idle-card case can reach.
struct IdleWorld {
  FakeGpuTree& tree;
  FakeGpuTree::Card& card;
  FakeGpuTree::DrmClient& player;
  CountingCalls& calls;
};

// One query a second for 15 s, as the line front-end ticks; 'R' where the query read the
// device's sensors, '.' where it did not. The card's autosuspend delay is 5000 ms, so an idle card
// goes 6750 ms unread (the delay, the kernel's timer slack of a quarter of it, and the margin): it
// is read again at the 7th second.
struct IdleCase {
  const char* label;
  std::function<void(IdleWorld&)> setUp;
  // Before the query of each second.
  std::function<void(IdleWorld&, int second)> during;
  const char* reads;
  // Inside the query of each second, while the card's DRM clients are read: after the query's
  // first look at the card's power state.
  std::function<void(IdleWorld&, int second)> whileClientsRead = {};
};

class AmdgpuIdleCard : public testing::TestWithParam<IdleCase> {};

TEST_P(AmdgpuIdleCard, ReadsTheDeviceOnlyWhenItMust) {
  static_assert(platform_linux::amdgpu::Card::restMargin == std::chrono::milliseconds(500));
  FakeGpuTree tree;
  auto& card = tree.addDiscreteCard(0, "0000:03:00.0").setBusyPercent(0);
  auto& player = tree.addDrmClient(200, 5, "0000:03:00.0").setEngineTime("gfx", 1000);
  CountingCalls calls;
  IdleWorld world{tree, card, player, calls};
  GetParam().setUp(world);
  int second = 0;
  if (GetParam().whileClientsRead) {
    calls.beforePread = [&](const std::string& path) {
      if (path.find("/fdinfo/") != std::string::npos) GetParam().whileClientsRead(world, second);
    };
  }
  amdgpu_tables::SteppingClock clock;
  platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());
  std::string reads;
  for (; second <= 14; ++second) {
    GetParam().during(world, second);
    calls.forget();
    ASSERT_NE(source.statistics(0), nullptr) << "second " << second;
    reads += calls.deviceReads > 0 ? 'R' : '.';
    clock.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(reads, GetParam().reads);
}

const auto asBuilt = [](IdleWorld&) {};
const auto untouched = [](IdleWorld&, int) {};
const auto engineTimeGrowsAtSeconds3And4 = [](IdleWorld& world, int second) {
  if (second == 3 || second == 4) world.player.addEngineTime("gfx", 500);
};

INSTANTIATE_TEST_SUITE_P(
    Cases, AmdgpuIdleCard,
    testing::Values(
        IdleCase{"idle_card_read_once_per_delay_slack_and_margin", asBuilt, untouched,
                 "R......R......R"},
        IdleCase{"display_off_still_rests",
                 [](IdleWorld& world) { world.tree.addConnector(0, "DP-1", false); }, untouched,
                 "R......R......R"},
        IdleCase{"card_driving_a_display_read_at_every_tick",
                 [](IdleWorld& world) {
                   world.tree.addConnector(0, "DP-1", false);
                   world.tree.addConnector(0, "HDMI-A-1", true);
                 },
                 untouched, "RRRRRRRRRRRRRRR"},
        // amdgpu will not suspend a card with a monitor attached, lit or not.
        IdleCase{
            "monitor_attached_but_switched_off_read_at_every_tick",
            [](IdleWorld& world) { world.tree.addConnector(0, "DP-1", "connected", "disabled"); },
            untouched, "RRRRRRRRRRRRRRR"},
        IdleCase{"monitor_attached_while_resting_read_from_then_on",
                 [](IdleWorld& world) { world.tree.addConnector(0, "DP-1", false); },
                 [](IdleWorld& world, int second) {
                   if (second == 3) world.tree.addConnector(0, "DP-1", "connected", "disabled");
                 },
                 "R..RRRRRRRRRRRR"},
        IdleCase{
            "connector_of_unknown_status_switched_off_rests",
            [](IdleWorld& world) { world.tree.addConnector(0, "TV-1", "unknown", "disabled"); },
            untouched, "R......R......R"},
        IdleCase{"client_engine_time_growing_read_at_every_tick_it_grows", asBuilt,
                 engineTimeGrowsAtSeconds3And4, "R..RR......R..."},
        IdleCase{"busy_reading_read_at_every_tick_until_idle_again", asBuilt,
                 [](IdleWorld& world, int second) {
                   if (second == 1) world.card.setBusyPercent(30);
                   if (second == 10) world.card.setBusyPercent(0);
                 },
                 "R......RRRR...."},
        // Without a busy figure the engine time alone tells idleness (SI parts have no load
        // sensor behind gpu_busy_percent).
        IdleCase{"no_busy_figure_rests",
                 [](IdleWorld& world) { world.card.removeDeviceFile("gpu_busy_percent"); },
                 untouched, "R......R......R"},
        IdleCase{"busy_figure_unreadable_rests",
                 [](IdleWorld& world) { world.calls.failures["gpu_busy_percent"] = EOPNOTSUPP; },
                 untouched, "R......R......R"},
        IdleCase{"no_busy_figure_engine_time_growing_read_at_every_tick_it_grows",
                 [](IdleWorld& world) { world.card.removeDeviceFile("gpu_busy_percent"); },
                 engineTimeGrowsAtSeconds3And4, "R..RR......R..."},
        IdleCase{"longest_resting_delay_rests",
                 [](IdleWorld& world) { world.card.setAutosuspendDelay("10000"); }, untouched,
                 "R............R."},
        IdleCase{"delay_past_ten_seconds_read_at_every_tick",
                 [](IdleWorld& world) { world.card.setAutosuspendDelay("10001"); }, untouched,
                 "RRRRRRRRRRRRRRR"},
        IdleCase{"delay_of_a_day_read_at_every_tick",
                 [](IdleWorld& world) { world.card.setAutosuspendDelay("86400000"); }, untouched,
                 "RRRRRRRRRRRRRRR"},
        IdleCase{"runtime_pm_off_read_at_every_tick",
                 [](IdleWorld& world) { world.card.setPowerControl("on"); }, untouched,
                 "RRRRRRRRRRRRRRR"},
        IdleCase{"autosuspend_off_read_at_every_tick",
                 [](IdleWorld& world) { world.card.setAutosuspendDelay("-1"); }, untouched,
                 "RRRRRRRRRRRRRRR"},
        IdleCase{
            "no_autosuspend_delay_read_at_every_tick",
            [](IdleWorld& world) { world.card.removeDeviceFile("power/autosuspend_delay_ms"); },
            untouched, "RRRRRRRRRRRRRRR"},
        IdleCase{"suspended_card_never_read",
                 [](IdleWorld& world) { world.card.setRuntimeStatus("suspended"); }, untouched,
                 "..............."},
        IdleCase{"woken_card_read_afresh",
                 [](IdleWorld& world) { world.card.setRuntimeStatus("suspended"); },
                 [](IdleWorld& world, int second) {
                   if (second == 4) world.card.setRuntimeStatus("active");
                 },
                 "....R......R..."},
        // The kernel starts suspending it between the query's first look and the sensor reads.
        IdleCase{"resting_card_that_starts_suspending_is_not_read", asBuilt,
                 [](IdleWorld& world, int second) {
                   if (second == 8) world.card.setRuntimeStatus("suspended");
                   if (second == 10) world.card.setRuntimeStatus("active");
                 },
                 "R.........R....",
                 [](IdleWorld& world, int second) {
                   if (second == 7) world.card.setRuntimeStatus("suspending");
                 }}),
    testing_support::labelName);

// How long a resting card goes unread: its autosuspend delay, a quarter of it for the slack of
// the kernel's suspend timer, and the margin.
struct RestCase {
  const char* label;
  const char* delay;  // power/autosuspend_delay_ms
  std::chrono::nanoseconds rest;
};

class AmdgpuRestPeriod : public testing::TestWithParam<RestCase> {};

TEST_P(AmdgpuRestPeriod, EndsAtTheKernelsLatestSuspendAndTheMargin) {
  FakeGpuTree tree;
  tree.addDiscreteCard(0, "0000:03:00.0").setBusyPercent(0).setAutosuspendDelay(GetParam().delay);
  CountingCalls calls;
  amdgpu_tables::SteppingClock clock;
  platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());
  ASSERT_NE(source.statistics(0), nullptr);
  ASSERT_GT(calls.deviceReads, 0);

  clock.advance(GetParam().rest - std::chrono::nanoseconds(1));
  calls.forget();
  ASSERT_NE(source.statistics(0), nullptr);
  EXPECT_EQ(calls.deviceReads, 0) << "just before the rest is over";
  EXPECT_EQ(calls.powerStateReads, 1);

  clock.advance(std::chrono::nanoseconds(1));
  calls.forget();
  ASSERT_NE(source.statistics(0), nullptr);
  EXPECT_GT(calls.deviceReads, 0) << "when the rest is over";
  // Its power state is looked at again right before the sensors, and only then.
  EXPECT_EQ(calls.powerStateReads, 2);
}

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""us;

INSTANTIATE_TEST_SUITE_P(Delays, AmdgpuRestPeriod,
                         testing::Values(RestCase{"amdgpu_default", "5000", 6750ms},
                                         RestCase{"short", "2000", 3000ms},
                                         RestCase{"none", "0", 500ms},
                                         // The slack is a quarter to the nanosecond.
                                         RestCase{"quarter_not_whole", "1001", 1751250us},
                                         RestCase{"longest_resting", "10000", 13000ms}),
                         testing_support::labelName);

// Reading a connector's status hands out the kernel's cached state; writing it would probe the
// connector.
TEST_F(AmdgpuFileCalls, ConnectorStatusIsReadNeverWritten) {
  tree.addDiscreteCard(0, "0000:03:00.0").setBusyPercent(0);
  tree.addConnector(0, "DP-1", false);
  platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());
  for (int query = 0; query < 3; ++query) {
    ASSERT_NE(source.statistics(0), nullptr);
    clock.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(calls.openedContaining("/card0-DP-1/status").size(), 1u);
  EXPECT_TRUE(calls.openedForWriting.empty());
}

// --- files kept open, /proc scanned seldom ---------------------------------------------------

TEST_F(AmdgpuFileCalls, LaterQueriesOpenNothingAndRereadTheKeptFiles) {
  addCardAmongProcesses();
  auto walking = walkingSource();
  auto& source = *walking;
  ASSERT_EQ(figuresOf(source.statistics(0)), discreteFigures());
  // The first choices exist, so the fallbacks are never opened.
  EXPECT_TRUE(calls.openedContaining("pp_dpm_").empty());
  EXPECT_TRUE(calls.openedContaining("power1_input").empty());
  EXPECT_TRUE(calls.openedContaining("temp2_input").empty());

  calls.forget();
  for (int query = 0; query < 10; ++query)
    ASSERT_EQ(figuresOf(source.statistics(0)), discreteFigures());
  EXPECT_TRUE(calls.opened.empty());
  EXPECT_EQ(calls.closes, 0);
  EXPECT_EQ(calls.reads, 0);
  EXPECT_TRUE(calls.listed.empty());
  // runtime_status, six figures and two clients, once each per query.
  EXPECT_EQ(calls.preads, 10 * (1 + 6 + 2));

  clock.advance(platform_linux::AmdgpuStatisticsSource::rescanPeriod);
  calls.forget();
  source.statistics(0);
  EXPECT_EQ(calls.listedEnding("/proc"), 1u);
  // Known clients keep their open fdinfo across a rescan.
  EXPECT_TRUE(calls.openedContaining("/fdinfo/").empty());
}

// Start-up (the GPU count, then the first reading) does not wait for a walk; the first tick walks.
TEST_F(AmdgpuFileCalls, FirstWalkWaitsUntilTheFirstTick) {
  tree.addDiscreteCard(0, "0000:03:00.0");
  auto& player = tree.addDrmClient(200, 5, "0000:03:00.0");
  platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());
  for (std::int64_t index : {0, 1, 2, 3, 0}) source.statistics(index);
  EXPECT_EQ(calls.listedEnding("/proc"), 0u);
  EXPECT_TRUE(calls.openedContaining("/fdinfo/").empty());

  using platform_linux::AmdgpuStatisticsSource;
  clock.advance(AmdgpuStatisticsSource::firstWalkDelay - std::chrono::milliseconds(1));
  source.statistics(0);
  EXPECT_EQ(calls.listedEnding("/proc"), 0u);

  // The first tick: the client's baseline.
  clock.advance(std::chrono::milliseconds(1));
  player.addEngineTime("dec", 300);
  EXPECT_EQ(source.statistics(0)->value(keys::DecoderCommands).toInt64(), 0);
  EXPECT_EQ(calls.listedEnding("/proc"), 1u);
  // The second tick: its gain.
  clock.advance(std::chrono::seconds(1));
  player.addEngineTime("dec", 40);
  EXPECT_EQ(source.statistics(0)->value(keys::DecoderCommands).toInt64(), 40);
}

// The walk opens each process's fd folder once and reads its links relative to it.
TEST_F(AmdgpuFileCalls, WalksProcRelativeToEachProcessFdFolder) {
  addCardAmongProcesses();
  ASSERT_NE(walkingSource()->statistics(0), nullptr);
  std::vector<std::string> expected;
  for (int pid : {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                  111, 112, 113, 114, 115, 116, 117, 118, 119, 200, 201}) {
    expected.push_back(std::to_string(pid) + "/fd");
  }
  std::sort(calls.openedAt.begin(), calls.openedAt.end());
  EXPECT_EQ(calls.openedAt, expected);
  EXPECT_EQ(calls.pathLinks, 0);
  // 0-2 in every process, and the client's descriptor in two.
  EXPECT_EQ(calls.relativeLinks, 22 * 3 + 2);
  for (const auto& [fd, path] : calls.openNow) EXPECT_FALSE(path.ends_with("/fd")) << path;
  EXPECT_TRUE(calls.openedContaining("/proc/200/fd/").empty());
}

// A process whose fd folder cannot be opened (another user's) is skipped; the others count.
TEST_F(AmdgpuFileCalls, ProcessWhoseDescriptorsCannotBeListedIsSkipped) {
  tree.addDiscreteCard(0, "0000:03:00.0");
  auto& hidden = tree.addDrmClient(200, 5, "0000:03:00.0");
  auto& shown = tree.addDrmClient(201, 5, "0000:03:00.0");
  calls.openatFailures["200/fd"] = EACCES;
  auto source = walkingSource();
  ASSERT_NE(source->statistics(0), nullptr);
  hidden.addEngineTime("dec", 40);
  shown.addEngineTime("dec", 2);
  EXPECT_EQ(source->statistics(0)->value(keys::DecoderCommands).toInt64(), 2);
}

TEST_F(AmdgpuFileCalls, ClosesEverythingItOpenedWhenReleased) {
  tree.addDiscreteCard(0, "0000:03:00.0");
  tree.addApuCard(1, "0000:c4:00.0");
  tree.addDrmClient(200, 5, "0000:03:00.0");
  {
    platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());
    source.statistics(0);
    source.statistics(1);
    EXPECT_FALSE(calls.openNow.empty());
  }
  EXPECT_TRUE(calls.openNow.empty());
}

// --- read failures ---------------------------------------------------------------------------

struct FailureCase {
  const char* label;
  const char* file;  // path ending whose reads fail
  int error;
  // The dictionary while the reads fail; nothing for a nil one.
  std::optional<Figures> whileFailing;
};

Figures discreteWith(const char* key, std::int64_t value) {
  Figures figures = discreteFigures();
  figures[key] = value;
  return figures;
}

class AmdgpuReadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(AmdgpuReadFailure, AffectsWhatItShouldAndPasses) {
  FakeGpuTree tree;
  tree.addDiscreteCard(0, "0000:03:00.0");
  amdgpu_tables::SteppingClock clock;
  CountingCalls calls;
  platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());
  ASSERT_EQ(figuresOf(source.statistics(0)), discreteFigures());

  calls.failures[GetParam().file] = GetParam().error;
  EXPECT_EQ(figuresOf(source.statistics(0)), GetParam().whileFailing);
  if (GetParam().error == ENODEV) {
    // A removed device: nothing of it is left open.
    for (const auto& [fd, path] : calls.openNow)
      EXPECT_EQ(path.find("/card0/"), std::string::npos) << path;
  }

  calls.failures.clear();
  // A busy read that failed leaves no busy figure, so the card, idle by its engine time, rests:
  // 6750 ms at its 5000 ms autosuspend delay.
  clock.advance(std::chrono::milliseconds(6750));
  EXPECT_EQ(figuresOf(source.statistics(0)), discreteFigures());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmdgpuReadFailure,
    testing::Values(
        FailureCase{"device_removed_at_power_state", "power/runtime_status", ENODEV, std::nullopt},
        FailureCase{"device_removed_at_busy_percent", "gpu_busy_percent", ENODEV, std::nullopt},
        FailureCase{"device_removed_at_hwmon_file", "temp1_input", ENODEV, std::nullopt},
        FailureCase{"device_removed_at_last_figure", "fan1_input", ENODEV, std::nullopt},
        FailureCase{"fan_read_fails", "fan1_input", EIO, discreteWith(keys::FanSpeed, 0)},
        FailureCase{"busy_percent_read_fails", "gpu_busy_percent", EBUSY,
                    discreteWith(keys::DeviceUtilization, 0)},
        FailureCase{"temperature_read_fails_uses_second_sensor", "temp1_input", EIO,
                    discreteWith(keys::Temperature, FakeGpuTree::discreteFigures.temperatureC + 7)},
        FailureCase{"average_power_unsupported_uses_input_power", "power1_average", EOPNOTSUPP,
                    discreteWith(keys::TotalPower, FakeGpuTree::discreteFigures.powerW + 1)},
        FailureCase{"core_clock_read_fails_uses_levels", "freq1_input", EINVAL,
                    discreteWith(keys::CoreClock, 1800)},
        FailureCase{"power_state_unreadable_gives_nothing", "power/runtime_status", EIO,
                    std::nullopt}),
    testing_support::labelName);

// A removed card that comes back under the same slot gives figures again; the cards are looked
// for anew after the removal.
TEST_F(AmdgpuFileCalls, RemovedDeviceIsLookedForAgain) {
  tree.addDiscreteCard(0, "0000:03:00.0");
  platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());
  ASSERT_NE(source.statistics(0), nullptr);
  calls.failures["power/runtime_status"] = ENODEV;
  EXPECT_EQ(source.statistics(0), nullptr);
  calls.failures.clear();
  calls.forget();
  EXPECT_EQ(figuresOf(source.statistics(0)), discreteFigures());
  EXPECT_EQ(calls.listedEnding("/sys/class/drm"), 1u);
  EXPECT_EQ(calls.openedContaining("/card0/device/power/runtime_status").size(), 1u);
}

}  // namespace
