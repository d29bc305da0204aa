/*
 * Checks how AmdgpuStatisticsSource turns the DRM clients' per-engine busy times into per-query
 * gains for the decode, VCE and low-latency encode counters of one card. Each scenario builds a
 * fake tree with our card and another card, adds clients, and then runs steps. Each step changes
 * the world, queries card 0 and compares the three counters with what that step expects. Two
 * further tests check VideoCounters alone, where clients that are gone are forgotten, and check
 * that each card keeps its own baselines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "amdgpu_test_support.h"
#include "fake_gpu_tree.h"
#include "labelled_case.h"
#include "platform/kit/statistics_keys.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"
#include "platform/linux/amdgpu/video_counters.h"

namespace {

using testing_support::FakeGpuTree;
using testing_support::PrintTo;
using namespace std::chrono_literals;

// Our card is index 0 at this slot; clients opened on otherSlot belong to card 1 and must not
// count for card 0.
constexpr const char* ourSlot = "0000:03:00.0";
constexpr const char* otherSlot = "0000:0b:00.0";

// The three counters of one query.
struct Counters {
  // decode holds DecoderCommands, vce VceCommands and lowLatency EncoderLowLatencyCommands; all
  // start at zero, so an expected {} means no gain on any of them.
  std::int64_t decode = 0;
  std::int64_t vce = 0;
  std::int64_t lowLatency = 0;
  bool operator==(const Counters&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counters& c) {
  return out << "{dec " << c.decode << ", vce " << c.vce << ", llq " << c.lowLatency << "}";
}

// What a scenario works on: a tree with our card (index 0) and another card (index 1), the
// clients it made by name, and the clock of the source's rescans.
struct World {
  FakeGpuTree tree;
  amdgpu_tables::SteppingClock clock;
  std::map<std::string, FakeGpuTree::DrmClient*> clients;

  // at() throws for a name never added, so a scenario that misspells a client fails loudly.
  FakeGpuTree::DrmClient& client(const std::string& name) { return *clients.at(name); }
  void addClient(const std::string& name, int pid, int fd, const char* slot) {
    clients[name] = &tree.addDrmClient(pid, fd, slot);
  }
  // Lets the rescan period pass, so the next query looks for new clients.
  void letRescanPeriodPass() {
    // Advancing by exactly the period is enough; rescan_is_not_earlier_than_its_period shows that
    // 1 ms less is not.
    clock.advance(platform_linux::AmdgpuStatisticsSource::rescanPeriod);
  }
};

struct Step {
  const char* what;
  std::function<void(World&)> change;  // before the query
  Counters expected;                   // of our card
};

struct CounterCase {
  const char* label;
  int videoMajor;
  std::function<void(World&)> before;  // before the first query
  std::vector<Step> steps;
};

class AmdgpuVideoCounters : public testing::TestWithParam<CounterCase> {};

TEST_P(AmdgpuVideoCounters, FollowTheClientsBusyTime) {
  World world;
  world.tree.addAmdgpuCard(0, ourSlot).setVideoMajor(GetParam().videoMajor);
  world.tree.addAmdgpuCard(1, otherSlot).setVideoMajor(3);
  // Processes that are not DRM clients, around the ones the scenario adds.
  for (int pid = 100; pid < 110; ++pid) world.tree.addProcess(pid);
  // This runs before the source is made, so these clients are in place for the first walk and
  // their readings become baselines.
  GetParam().before(world);
  platform_linux::AmdgpuStatisticsSource source(world.tree.root().string(), world.clock.clock());
  // Without this delay the first query would not walk /proc, and the scenarios' first steps would
  // not take the clients' baselines.
  world.clock.advance(platform_linux::AmdgpuStatisticsSource::firstWalkDelay);
  for (const Step& step : GetParam().steps) {
    step.change(world);
    // Every query is of card index 0, the card at ourSlot.
    const auto figures = amdgpu_tables::figuresOf(source.statistics(0));
    ASSERT_TRUE(figures.has_value()) << step.what;
    // at() throws if the source leaves out any of the three keys.
    const Counters counters{figures->at(keys::DecoderCommands), figures->at(keys::VceCommands),
                            figures->at(keys::EncoderLowLatencyCommands)};
    EXPECT_EQ(counters, step.expected) << step.what;
  }
}

const auto nothing = [](World&) {};

INSTANTIATE_TEST_SUITE_P(
    Scenarios, AmdgpuVideoCounters,
    testing::Values(
        CounterCase{
            "decoding_shows_on_the_next_query_and_stops_with_it",
            3,
            [](World& w) {
              w.addClient("player", 200, 5, ourSlot);
              // A reading this large before the first query only becomes the baseline, so the
              // first step still expects zero and later steps see only the additions: 1500, then 0
              // while idle, then 20.
              w.client("player").setEngineTime("dec", 7'000'000'000);  // hours-old work
            },
            {{"first query takes the baseline", nothing, {}},
             {"decoding",
              [](World& w) { w.client("player").addEngineTime("dec", 1500); },
              {1500, 0, 0}},
             {"stopped", nothing, {}},
             {"again", [](World& w) { w.client("player").addEngineTime("dec", 20); }, {20, 0, 0}}}},
        CounterCase{"jpeg_counts_as_decoding_and_encoders_apart",
                    3,
                    [](World& w) { w.addClient("camera", 200, 5, ourSlot); },
                    {{"baseline", nothing, {}},
                     {"every engine",
                      [](World& w) {
                        // dec 100 and jpeg 30 both count as decoding, 130 in all. enc goes to vce
                        // (400) and enc_1 to lowLatency (5000), while gfx counts nowhere.
                        w.client("camera").addEngineTime("dec", 100).addEngineTime("jpeg", 30);
                        w.client("camera").addEngineTime("enc", 400).addEngineTime("enc_1", 5000);
                        w.client("camera").addEngineTime("gfx", 999999);
                      },
                      {130, 400, 5000}}}},
        CounterCase{"generation_4_decodes_on_the_encode_queue",
                    4,
                    [](World& w) { w.addClient("player", 200, 5, ourSlot); },
                    {{"baseline", nothing, {}},
                     {"decode and encode",
                      [](World& w) {
                        // At video major 4 all four engines add into decode: 10 + 2 + 300 + 7 =
                        // 312, leaving vce and lowLatency at 0.
                        w.client("player").addEngineTime("dec", 10).addEngineTime("jpeg", 2);
                        w.client("player").addEngineTime("enc", 300).addEngineTime("enc_1", 7);
                      },
                      {312, 0, 0}}}},
        CounterCase{"later_generations_decode_on_the_encode_queue_too",
                    5,
                    [](World& w) { w.addClient("player", 200, 5, ourSlot); },
                    {{"baseline", nothing, {}},
                     {"decode and encode",
                      [](World& w) {
                        // Major 5 sums the same way: dec 10 and enc 300 give a decode of 310.
                        w.client("player").addEngineTime("dec", 10).addEngineTime("enc", 300);
                      },
                      {310, 0, 0}}}},
        CounterCase{"clients_summed",
                    3,
                    [](World& w) {
                      w.addClient("a", 200, 5, ourSlot);
                      // The two clients share descriptor number 5 but differ in pid, so both count
                      // and their gains add up: 100 + 23 = 123.
                      w.addClient("b", 201, 9, ourSlot);
                    },
                    {{"baseline", nothing, {}},
                     {"both decode",
                      [](World& w) {
                        w.client("a").addEngineTime("dec", 100);
                        w.client("b").addEngineTime("dec", 23);
                      },
                      {123, 0, 0}}}},
        CounterCase{"client_that_goes_away",
                    3,
                    [](World& w) {
                      w.addClient("leaving", 200, 5, ourSlot);
                      w.addClient("staying", 201, 5, ourSlot);
                    },
                    {{"baseline", nothing, {}},
                     {"leaving exits after working",
                      [](World& w) {
                        w.client("leaving").addEngineTime("dec", 900);
                        // The process is gone before the query, so its 900 is not counted; only
                        // staying's 40 is.
                        w.tree.removeProcess(200);
                        w.client("staying").addEngineTime("dec", 40);
                      },
                      {40, 0, 0}},
                     {"after the rescan",
                      [](World& w) {
                        w.letRescanPeriodPass();
                        w.client("staying").addEngineTime("dec", 3);
                      },
                      {3, 0, 0}}}},
        CounterCase{"client_that_closes_its_descriptor",
                    3,
                    [](World& w) { w.addClient("closing", 200, 5, ourSlot); },
                    {{"baseline", nothing, {}},
                     {"closed", [](World& w) { w.tree.closeDescriptor(200, 5); }, {}},
                     {"rescanned", [](World& w) { w.letRescanPeriodPass(); }, {}}}},
        CounterCase{"new_client_counts_zero_at_first_sight_then_its_gain",
                    3,
                    nothing,
                    {{"no client yet", nothing, {}},
                     {"appears between rescans: not looked for yet",
                      [](World& w) {
                        // The client appears after the first walk, so it is not seen until the
                        // next rescan, however large its reading.
                        w.addClient("late", 300, 7, ourSlot);
                        w.client("late").setEngineTime("dec", 5'000'000'000);
                      },
                      {}},
                     {"found at the rescan: baseline only",
                      [](World& w) {
                        w.client("late").addEngineTime("dec", 100);
                        // The 100 added before the rescan is part of the reading found at the
                        // rescan, so it becomes the baseline and counts as 0; only the later 64
                        // counts.
                        w.letRescanPeriodPass();
                      },
                      {}},
                     {"from then on",
                      [](World& w) { w.client("late").addEngineTime("dec", 64); },
                      {64, 0, 0}}}},
        CounterCase{
            "rescan_is_not_earlier_than_its_period",
            3,
            nothing,
            {{"no client yet", nothing, {}},
             {"appears", [](World& w) { w.addClient("late", 300, 7, ourSlot); }, {}},
             {"works just before the period ends",
              [](World& w) {
                // 1 ms short of the period there is no rescan, so the 10 added here is not seen;
                // the 1 ms advance that follows finds the client and takes 20 as its baseline.
                w.clock.advance(platform_linux::AmdgpuStatisticsSource::rescanPeriod - 1ms);
                w.client("late").addEngineTime("dec", 10);
              },
              {}},
             {"found now: baseline", [](World& w) { w.clock.advance(1ms); }, {}},
             {"counts", [](World& w) { w.client("late").addEngineTime("dec", 10); }, {10, 0, 0}}}},
        // drm-usage-stats.rst: a lower reading keeps the larger previous value until the
        // counter passes it.
        CounterCase{"counter_going_backwards_keeps_the_larger_value",
                    3,
                    [](World& w) {
                      w.addClient("player", 200, 5, ourSlot);
                      // The baseline is 1000 on both engines.
                      w.client("player").setEngineTime("dec", 1000).setEngineTime("enc", 1000);
                    },
                    {{"baseline", nothing, {}},
                     {"went back",
                      [](World& w) {
                        // dec falls to 400, so its gain is 0 and 1000 is kept; enc rises to 1100
                        // and gains 100. Later, dec at 450 still gains nothing, and at 1030 it
                        // gains 1030 - 1000 = 30.
                        w.client("player").setEngineTime("dec", 400).setEngineTime("enc", 1100);
                      },
                      {0, 100, 0}},
                     {"catching up below the larger value counts nothing",
                      [](World& w) { w.client("player").setEngineTime("dec", 450); },
                      {}},
                     {"only what passes the larger value counts",
                      [](World& w) { w.client("player").setEngineTime("dec", 1030); },
                      {30, 0, 0}}}},
        CounterCase{"another_gpus_clients_ignored",
                    3,
                    [](World& w) {
                      w.addClient("ours", 200, 5, ourSlot);
                      w.addClient("theirs", 201, 5, otherSlot);
                    },
                    {{"baseline", nothing, {}},
                     {"only theirs works",
                      [](World& w) {
                        // Only card 1's client works, so card 0 shows no gain from its 777 and 5;
                        // the next step's enc 8 from ours shows up as vce 8.
                        w.client("theirs").addEngineTime("dec", 777).addEngineTime("enc", 5);
                      },
                      {}},
                     {"ours works",
                      [](World& w) { w.client("ours").addEngineTime("enc", 8); },
                      {0, 8, 0}}}},
        CounterCase{"one_client_at_two_descriptors_counts_once",
                    3,
                    [](World& w) {
                      w.addClient("forked", 200, 5, ourSlot);
                      // One client is seen at three descriptors across two processes; its 70
                      // counts once, not three times.
                      w.client("forked").alsoOpenAt(200, 6).alsoOpenAt(201, 5);
                    },
                    {{"baseline", nothing, {}},
                     {"decodes",
                      [](World& w) { w.client("forked").addEngineTime("dec", 70); },
                      {70, 0, 0}}}},
        CounterCase{
            "descriptor_number_reused_by_a_new_client",
            3,
            [](World& w) {
              w.addClient("old", 200, 5, ourSlot);
              w.client("old").setEngineTime("dec", 9000);
            },
            {{"baseline", nothing, {}},
             {"reopened as a new client with less time",
              [](World& w) {
                // The same pid and descriptor now belong to a new client reading 100, below the
                // old 9000. That step shows no gain, the rescan only takes the new baseline, and
                // only its later 5 counts.
                w.tree.closeDescriptor(200, 5);
                w.addClient("new", 200, 5, ourSlot);
                w.client("new").setEngineTime("dec", 100);
              },
              {}},
             {"found again at the rescan: baseline", [](World& w) { w.letRescanPeriodPass(); }, {}},
             {"the new client's gain",
              [](World& w) { w.client("new").addEngineTime("dec", 5); },
              {5, 0, 0}}}},
        CounterCase{"unreadable_and_foreign_descriptors_skipped",
                    3,
                    [](World& w) {
                      w.addClient("readable", 200, 5, ourSlot);
                      w.addClient("hidden", 201, 5, ourSlot);
                      // With its fdinfo gone this client cannot be read, and it is skipped.
                      w.tree.removeFdinfo(201, 5);
                      // On /dev/dri/ but no client statistics (an older kernel).
                      w.tree.setDescriptor(202, 4, "/dev/dri/card0", "pos:\t0\nflags:\t02100002\n");
                      // Client statistics behind a link that is not a DRM device.
                      w.tree.setDescriptor(203, 4, "/dev/null",
                                           "drm-client-id:\t99\ndrm-pdev:\t0000:03:00.0\n"
                                           "drm-engine-dec:\t5 ns\n");
                    },
                    {{"baseline", nothing, {}},
                     {"all of them change",
                      [](World& w) {
                        w.client("readable").addEngineTime("dec", 11);
                        w.tree.setDescriptor(203, 4, "/dev/null",
                                             "drm-client-id:\t99\ndrm-pdev:\t0000:03:00.0\n"
                                             "drm-engine-dec:\t5000 ns\n");
                      },
                      {11, 0, 0}}}}),
    testing_support::labelName);

// Clients that are gone leave nothing behind, however many come and go.
TEST(AmdgpuVideoCountersAlone, ForgetsClientsNoLongerSeen) {
  platform_linux::amdgpu::VideoCounters counters;
  for (std::uint64_t id = 1; id <= 100; ++id) {
    counters.begin();
    // Client 1000 reads id each round, so after the first round's baseline it gains exactly 1 per
    // round.
    counters.add({.clientId = 1000, .pciSlot = ourSlot, .decode = id});
    // Each round adds a new client id, and the previous round's id is not added again.
    counters.add({.clientId = id, .pciSlot = ourSlot});
    EXPECT_EQ(counters.end().decode, id == 1 ? 0u : 1u);
    // The count stays at 2 (client 1000 and this round's new id), so a client not added between
    // begin and end is dropped. For example, in round 3 client 2 is gone and only 1000 and 3
    // remain.
    EXPECT_EQ(counters.clientCount(), 2u);
  }
}

// Each GPU turns its own readings into gains: querying one does not eat the other's.
TEST(AmdgpuVideoCountersPerCard, EachCardKeepsItsOwnBaselines) {
  FakeGpuTree tree;
  tree.addAmdgpuCard(0, ourSlot);
  tree.addAmdgpuCard(1, otherSlot);
  auto& ours = tree.addDrmClient(200, 5, ourSlot);
  auto& theirs = tree.addDrmClient(201, 5, otherSlot);
  amdgpu_tables::SteppingClock clock;
  platform_linux::AmdgpuStatisticsSource source(tree.root().string(), clock.clock());
  clock.advance(platform_linux::AmdgpuStatisticsSource::firstWalkDelay);
  source.statistics(0);
  // These first queries take each card's baseline.
  source.statistics(1);
  ours.addEngineTime("dec", 10);
  theirs.addEngineTime("dec", 20);
  // Querying card 1 reports only its own 20. Card 0's 10 is still there for the next query, and a
  // second query of card 1 with no new work gives 0.
  EXPECT_EQ(source.statistics(1)->value(keys::DecoderCommands).toInt64(), 20);
  EXPECT_EQ(source.statistics(0)->value(keys::DecoderCommands).toInt64(), 10);
  EXPECT_EQ(source.statistics(1)->value(keys::DecoderCommands).toInt64(), 0);
}

}  // namespace
