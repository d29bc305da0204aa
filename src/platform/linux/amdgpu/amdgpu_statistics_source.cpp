#include "platform/linux/amdgpu/amdgpu_statistics_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/framework/file_calls.h"
#include "platform/kit/statistics_keys.h"
#include "platform/linux/amdgpu/amdgpu_parse.h"
#include "platform/linux/amdgpu/kept_open_file.h"
#include "platform/linux/amdgpu/video_counters.h"

namespace platform_linux {

namespace amdgpu {

// One amdgpu card: its files, opened at first use and kept open, and its clients' baselines.
struct Card {
  Card(std::string name, std::string pciSlot, const std::string& drmFolder)
      : name(std::move(name)),
        pciSlot(std::move(pciSlot)),
        device(drmFolder + "/" + this->name + "/device/"),
        runtimeStatus(device + "power/runtime_status") {}

  // Closes every file, so the next query opens them afresh.
  void closeAll() {
    runtimeStatus.close();
    for (KeptOpenFile* file :
         {&coreClock, &coreLevels, &memoryClock, &memoryLevels, &edgeTemperature,
          &junctionTemperature, &averagePower, &inputPower, &fan, &busy}) {
      *file = KeptOpenFile();
    }
    probed = false;
  }

  std::string name;
  std::string pciSlot;
  std::string device;
  KeptOpenFile runtimeStatus;
  // Everything below is set up at the first query that finds the card awake.
  bool probed = false;
  KeptOpenFile coreClock, coreLevels, memoryClock, memoryLevels;
  KeptOpenFile edgeTemperature, junctionTemperature, averagePower, inputPower, fan, busy;
  std::uint64_t videoMajor = 0;
  VideoCounters counters;
};

}  // namespace amdgpu

namespace {

using amdgpu::KeptOpenFile;
using amdgpu::ReadResult;

std::string withoutTrailingSlashes(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// a + b as a dictionary integer, held at the largest one rather than wrapping.
std::int64_t saturatedCount(std::uint64_t a, std::uint64_t b = 0) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t sum = a > largest || b > largest - a ? largest : a + b;
  return static_cast<std::int64_t>(sum);
}

// Every key a query can set.
constexpr std::array allKeys = {keys::CoreClock,         keys::MemoryClock,
                                keys::Temperature,       keys::TotalPower,
                                keys::FanSpeed,          keys::DeviceUtilization,
                                keys::DecoderCommands,   keys::EncoderLowLatencyCommands,
                                keys::VceCommands};

// Decoding moved onto the encode queue from this video engine generation on.
constexpr std::uint64_t sharedQueueGeneration = 4;

}  // namespace

AmdgpuStatisticsSource::AmdgpuStatisticsSource(std::string root, Clock clock)
    : root_(withoutTrailingSlashes(std::move(root))),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      clients_(root_ + "/proc") {}

AmdgpuStatisticsSource::~AmdgpuStatisticsSource() = default;

void AmdgpuStatisticsSource::scanCards(TimePoint now) {
  const std::string drmFolder = root_ + "/sys/class/drm";
  std::vector<std::pair<std::string, std::string>> found;  // PCI slot, card name
  if (fw::fileCalls().listDirectory(drmFolder.c_str(), names_)) {
    for (const std::string& name : names_) {
      if (!amdgpu::parseNumberedName(name, "card")) continue;
      const ReadResult uevent =
          amdgpu::readFileOnce(drmFolder + "/" + name + "/device/uevent", buffer_);
      if (!uevent.ok()) continue;
      const amdgpu::DeviceIdentity identity = amdgpu::parseUevent(uevent.text);
      if (identity.driver != "amdgpu" || identity.pciSlot.empty()) continue;
      found.emplace_back(std::string(identity.pciSlot), name);
    }
  }
  std::sort(found.begin(), found.end());

  std::vector<std::unique_ptr<amdgpu::Card>> cards;
  for (const auto& slotAndName : found) {
    const auto& [pciSlot, name] = slotAndName;
    auto kept = std::find_if(cards_.begin(), cards_.end(), [&slotAndName](const auto& card) {
      return card != nullptr && card->pciSlot == slotAndName.first && card->name == slotAndName.second;
    });
    cards.push_back(kept != cards_.end()
                        ? std::move(*kept)
                        : std::make_unique<amdgpu::Card>(name, pciSlot, drmFolder));
  }
  cards_ = std::move(cards);
  cardsKnown_ = true;
  cardsScannedAt_ = now;
}

std::shared_ptr<fw::Dictionary> AmdgpuStatisticsSource::statistics(std::int64_t index) {
  const TimePoint now = clock_();
  if (!cardsKnown_ || now - cardsScannedAt_ >= rescanPeriod) scanCards(now);
  if (index < 0 || static_cast<std::uint64_t>(index) >= cards_.size()) return nullptr;
  amdgpu::Card& card = *cards_[static_cast<std::size_t>(index)];

  auto statistics = std::make_shared<fw::Dictionary>();
  statistics->reserve(allKeys.size());
  // Reading any other attribute of a runtime-suspended GPU wakes it and keeps it awake.
  const ReadResult status = card.runtimeStatus.read(buffer_);
  if (status.error == ENODEV) return forgetDevice(card);
  if (status.ok() && amdgpu::isSuspended(status.text)) {
    for (const char* key : allKeys) statistics->set(key, std::int64_t{0});
    return statistics;
  }
  // No runtime power management means never asleep; an unreadable state may be sleep.
  if (!status.ok() && status.error != ENOENT) return statistics;

  if (!readFigures(card, *statistics)) return forgetDevice(card);
  readVideoCounters(card, now, *statistics);
  return statistics;
}

bool AmdgpuStatisticsSource::readFigures(amdgpu::Card& card, fw::Dictionary& statistics) {
  if (!card.probed) {
    // The first hwmon folder by number; without one, every hwmon file is missing.
    std::optional<std::uint64_t> first;
    std::string hwmon;
    const std::string hwmonFolder = card.device + "hwmon/";
    if (fw::fileCalls().listDirectory(hwmonFolder.c_str(), names_)) {
      for (const std::string& name : names_) {
        const auto number = amdgpu::parseNumberedName(name, "hwmon");
        if (number && (!first || *number < *first)) {
          first = number;
          hwmon = hwmonFolder + name + "/";
        }
      }
    }
    auto inHwmon = [&](const char* name) {
      return first ? KeptOpenFile(hwmon + name) : KeptOpenFile();
    };
    card.coreClock = inHwmon("freq1_input");
    card.memoryClock = inHwmon("freq2_input");
    card.edgeTemperature = inHwmon("temp1_input");
    card.junctionTemperature = inHwmon("temp2_input");
    card.averagePower = inHwmon("power1_average");
    card.inputPower = inHwmon("power1_input");
    card.fan = inHwmon("fan1_input");
    card.coreLevels = KeptOpenFile(card.device + "pp_dpm_sclk");
    card.memoryLevels = KeptOpenFile(card.device + "pp_dpm_mclk");
    card.busy = KeptOpenFile(card.device + "gpu_busy_percent");
    // The video engine is listed as UVD even when it is a VCN.
    const ReadResult major =
        amdgpu::readFileOnce(card.device + "ip_discovery/die/0/UVD/0/major", buffer_);
    if (major.error == ENODEV) return false;
    card.videoMajor = major.ok() ? amdgpu::parseAttributeInteger(major.text).value_or(0) : 0;
    card.probed = true;
  }

  bool gone = false;
  auto scaled = [&](KeptOpenFile& file, std::uint64_t divisor) -> std::optional<std::int64_t> {
    const ReadResult read = file.read(buffer_);
    gone = gone || read.error == ENODEV;
    if (!read.ok()) return std::nullopt;
    const auto value = amdgpu::parseAttributeInteger(read.text);
    return value ? amdgpu::divideRounded(*value, divisor) : std::nullopt;
  };
  auto currentLevel = [&](KeptOpenFile& file) -> std::optional<std::int64_t> {
    const ReadResult read = file.read(buffer_);
    gone = gone || read.error == ENODEV;
    return read.ok() ? amdgpu::parseCurrentDpmLevel(read.text) : std::nullopt;
  };
  auto put = [&](const char* key, std::optional<std::int64_t> value) {
    if (value) statistics.set(key, *value);
  };
  // The fallbacks are opened only when the first choice gives nothing.
  constexpr std::uint64_t hertzPerMegahertz = 1000000;
  auto core = scaled(card.coreClock, hertzPerMegahertz);
  put(keys::CoreClock, core ? core : currentLevel(card.coreLevels));
  auto memory = scaled(card.memoryClock, hertzPerMegahertz);
  put(keys::MemoryClock, memory ? memory : currentLevel(card.memoryLevels));
  constexpr std::uint64_t millidegreesPerDegree = 1000;
  auto temperature = scaled(card.edgeTemperature, millidegreesPerDegree);
  put(keys::Temperature,
      temperature ? temperature : scaled(card.junctionTemperature, millidegreesPerDegree));
  constexpr std::uint64_t microwattsPerWatt = 1000000;
  auto power = scaled(card.averagePower, microwattsPerWatt);
  put(keys::TotalPower, power ? power : scaled(card.inputPower, microwattsPerWatt));
  put(keys::FanSpeed, scaled(card.fan, 1));
  put(keys::DeviceUtilization, scaled(card.busy, 1));
  return !gone;
}

void AmdgpuStatisticsSource::readVideoCounters(amdgpu::Card& card, TimePoint now,
                                               fw::Dictionary& statistics) {
  if (!clientsKnown_ || now - clientsScannedAt_ >= rescanPeriod) {
    clients_.rescan(buffer_);
    clientsKnown_ = true;
    clientsScannedAt_ = now;
  }
  card.counters.begin();
  clients_.readClientsOf(card.pciSlot, card.counters, buffer_);
  const amdgpu::VideoGains gains = card.counters.end();
  // Busy nanoseconds gained since the previous query of this GPU.
  if (card.videoMajor >= sharedQueueGeneration) {
    statistics.set(keys::DecoderCommands, saturatedCount(gains.decode, gains.encode));
    statistics.set(keys::VceCommands, std::int64_t{0});
    statistics.set(keys::EncoderLowLatencyCommands, std::int64_t{0});
  } else {
    statistics.set(keys::DecoderCommands, saturatedCount(gains.decode));
    statistics.set(keys::VceCommands, saturatedCount(gains.encode));
    statistics.set(keys::EncoderLowLatencyCommands, saturatedCount(gains.encodeLowLatency));
  }
}

std::shared_ptr<fw::Dictionary> AmdgpuStatisticsSource::forgetDevice(amdgpu::Card& card) {
  // Gone, or going: close what it had open and look for the cards again at the next query.
  card.closeAll();
  cardsKnown_ = false;
  return nullptr;
}

std::shared_ptr<StatisticsSource> makeStatisticsSource() {
  const char* root = std::getenv("KELVARIN_ROOT");
  return std::make_shared<AmdgpuStatisticsSource>(root != nullptr && *root != '\0' ? root : "/");
}

}  // namespace platform_linux
