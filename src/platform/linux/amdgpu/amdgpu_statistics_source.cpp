/*
 * Serves per-card statistics for amdgpu GPUs by combining sysfs figures with DRM client usage from
 * /proc, all under a root folder. Each query rescans cards when due, asks the indexed card for its
 * power state, and reads video counters and sensor figures only when it is awake. Card objects
 * survive a rescan when name and PCI slot still match, keeping their open files and counters.
 * problem_ records why the last query gave nothing for unavailableReason, and forgetDevice clears
 * cardsKnown_ so the next query scans again.
 */
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/framework/file_calls.h"
#include "platform/framework/text.h"
#include "platform/kit/statistics_keys.h"
#include "platform/linux/amdgpu/amdgpu_card.h"
#include "platform/linux/amdgpu/amdgpu_parse.h"
#include "platform/linux/amdgpu/kept_open_file.h"

namespace platform_linux {

namespace {

using amdgpu::ReadResult;

// "/" becomes empty, so appended paths read "/sys/..." rather than "//sys/...".
std::string withoutTrailingSlashes(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// a + b as a dictionary integer, held at the largest one rather than wrapping.
std::int64_t saturatedCount(std::uint64_t a, std::uint64_t b = 0) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Testing a first keeps largest - a from wrapping: a = largest, b = 1 gives largest; a = 2, b =
  // 3 gives 5.
  const std::uint64_t sum = a > largest || b > largest - a ? largest : a + b;
  return static_cast<std::int64_t>(sum);
}

// Every key a query can set.
constexpr std::array allKeys = {keys::CoreClock,         keys::MemoryClock,
                                keys::Temperature,       keys::TotalPower,
                                keys::FanSpeed,          keys::DeviceUtilization,
                                keys::DecoderCommands,   keys::EncoderLowLatencyCommands,
                                keys::VceCommands};

// Decoding moved onto the encode queue from this video engine generation on, so the kernel cannot
// tell the two apart (include/uapi/drm/amdgpu_drm.h: "From VCN4, AMDGPU_HW_IP_VCN_ENC is re-used to
// support both encoding and decoding jobs"); that work shows as decoding.
constexpr std::uint64_t sharedQueueGeneration = 4;

}  // namespace

// Members start in declaration order, so clock_ is set before madeAt_ calls it and root_ before
// clients_ uses it.
AmdgpuStatisticsSource::AmdgpuStatisticsSource(std::string root, Clock clock)
    : root_(withoutTrailingSlashes(std::move(root))),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      madeAt_(clock_()),
      clients_(root_ + "/proc") {}

AmdgpuStatisticsSource::~AmdgpuStatisticsSource() = default;

void AmdgpuStatisticsSource::scanCards(TimePoint now) {
  const std::string drmFolder = root_ + "/sys/class/drm";
  std::vector<std::unique_ptr<amdgpu::Card>> cards;
  // A failed listing leaves cards empty, so every index then fails.
  if (fw::fileCalls().listDirectory(drmFolder.c_str(), drmNames_)) {
    for (const std::string& name : drmNames_) {
      // Only "card<N>" passes; connector entries such as "card0-DP-1" are skipped.
      if (!amdgpu::parseNumberedName(name, "card")) continue;
      const ReadResult uevent =
          amdgpu::readFileOnce(drmFolder + "/" + name + "/device/uevent", buffer_);
      if (!uevent.ok()) continue;
      const amdgpu::DeviceIdentity identity = amdgpu::parseUevent(uevent.text);
      if (identity.driver != "amdgpu" || identity.pciSlot.empty()) continue;
      const std::string pciSlot(identity.pciSlot);
      // Entries already moved out are null, hence the null test; a card with a new name or slot
      // gets a fresh Card.
      auto kept = std::find_if(cards_.begin(), cards_.end(), [&](const auto& card) {
        return card != nullptr && card->pciSlot() == pciSlot && card->name() == name;
      });
      cards.push_back(kept != cards_.end()
                          ? std::move(*kept)
                          : std::make_unique<amdgpu::Card>(name, pciSlot, drmFolder, names_));
      // Kept cards get their connectors refreshed too.
      cards.back()->setConnectors(drmNames_, drmFolder);
    }
  }
  // The program shows the last index: cards without figures go first, then integrated cards, so
  // a discrete card ends the list.
  std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(a->kind(), a->pciSlot()) < std::make_tuple(b->kind(), b->pciSlot());
  });
  // Old cards not moved across are destroyed here.
  cards_ = std::move(cards);
  cardsKnown_ = true;
  cardsScannedAt_ = now;
}

std::shared_ptr<fw::Dictionary> AmdgpuStatisticsSource::statistics(std::int64_t index) {
  const TimePoint now = clock_();
  // With a scan at 0 s, a query at 4 s reuses it and one at 8 s scans again.
  if (!cardsKnown_ || now - cardsScannedAt_ >= rescanPeriod) scanCards(now);
  // Checked after any rescan, so a card that just appeared is reachable.
  if (index < 0 || static_cast<std::uint64_t>(index) >= cards_.size()) return nullptr;
  amdgpu::Card& card = *cards_[static_cast<std::size_t>(index)];

  auto statistics = std::make_shared<fw::Dictionary>();
  statistics->reserve(allKeys.size());
  // A runtime-suspended GPU is asked for nothing but its power state: on some kernels reading any
  // sensor would wake it.
  amdgpu::CardStatus status = card.status(buffer_);
  amdgpu::VideoGains gains;
  amdgpu::CardFigures figures;
  // figures replaces status, so a card failing during its readings still reaches the switch below.
  if (status.state == amdgpu::CardState::awake) {
    gains = readVideoCounters(card, now);
    status = card.figures(now, gains.anyEngine, buffer_, names_, figures);
  }
  switch (status.state) {
    case amdgpu::CardState::gone:
      return forgetDevice(card);
    case amdgpu::CardState::unreadable:
      problem_ = "cannot read " + card.runtimeStatusPath() + ": " + fw::errorText(status.error);
      return nullptr;
    case amdgpu::CardState::asleep:
      // A sleeping card reports zero for every key rather than nothing.
      for (const char* key : allKeys) statistics->set(key, std::int64_t{0});
      problem_.clear();
      return statistics;
    case amdgpu::CardState::awake:
      break;
  }
  statistics->set(keys::CoreClock, figures.coreClockMhz);
  statistics->set(keys::MemoryClock, figures.memoryClockMhz);
  statistics->set(keys::Temperature, figures.temperatureC);
  statistics->set(keys::TotalPower, figures.powerW);
  statistics->set(keys::FanSpeed, figures.fanRpm);
  statistics->set(keys::DeviceUtilization, figures.busyPercent);
  // Busy nanoseconds gained since the previous query of this GPU.
  if (card.videoMajor() >= sharedQueueGeneration) {
    statistics->set(keys::DecoderCommands, saturatedCount(gains.decode, gains.encode));
    statistics->set(keys::VceCommands, std::int64_t{0});
    statistics->set(keys::EncoderLowLatencyCommands, std::int64_t{0});
  } else {
    statistics->set(keys::DecoderCommands, saturatedCount(gains.decode));
    statistics->set(keys::VceCommands, saturatedCount(gains.encode));
    statistics->set(keys::EncoderLowLatencyCommands, saturatedCount(gains.encodeLowLatency));
  }
  problem_.clear();
  return statistics;
}

std::string AmdgpuStatisticsSource::unavailableReason(std::int64_t index) {
  // The last failure's reason comes before the generic messages.
  if (!problem_.empty()) return problem_;
  const std::string drmFolder = root_ + "/sys/class/drm";
  if (cards_.empty()) {
    return "no amdgpu card under " + drmFolder +
           " (Kelvarin reads AMD GPUs that use the amdgpu driver)";
  }
  return "no amdgpu card at index " + fw::text::str(index) + " of the " +
         fw::text::str(static_cast<std::int64_t>(cards_.size())) + " under " + drmFolder;
}

amdgpu::VideoGains AmdgpuStatisticsSource::readVideoCounters(amdgpu::Card& card, TimePoint now) {
  const bool walkDue = !clientsKnown_ || now - clientsScannedAt_ >= rescanPeriod;
  // Until the first walk, which waits firstWalkDelay after construction, readClientsOf finds no
  // clients.
  if (walkDue && now - madeAt_ >= firstWalkDelay) {
    clients_.rescan(buffer_);
    clientsKnown_ = true;
    clientsScannedAt_ = now;
  }
  // begin must come before readClientsOf feeds the counters, and end yields the gains.
  card.counters().begin();
  clients_.readClientsOf(card.pciSlot(), card.counters(), buffer_);
  return card.counters().end();
}

std::shared_ptr<fw::Dictionary> AmdgpuStatisticsSource::forgetDevice(amdgpu::Card& card) {
  // Gone, or going: close what it had open and look for the cards again at the next query.
  problem_ = card.name() + " (" + card.pciSlot() + ") went away: " + fw::errorText(ENODEV);
  // Closing the card's files and clearing cardsKnown_ makes the next query rescan.
  card.closeAll();
  cardsKnown_ = false;
  return nullptr;
}

std::shared_ptr<StatisticsSource> makeStatisticsSource() {
  const char* root = std::getenv("KELVARIN_ROOT");
  // An empty value counts as unset.
  return std::make_shared<AmdgpuStatisticsSource>(root != nullptr && *root != '\0' ? root : "/");
}

}  // namespace platform_linux
