#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/amdgpu/kept_open_file.h"
#include "platform/linux/amdgpu/video_counters.h"

namespace platform_linux::amdgpu {

// A card's figures in the dictionary's units; 0 for a figure it has no sensor for.
struct CardFigures {
  std::int64_t coreClockMhz = 0;
  std::int64_t memoryClockMhz = 0;
  std::int64_t temperatureC = 0;
  std::int64_t powerW = 0;
  std::int64_t fanRpm = 0;
  std::int64_t busyPercent = 0;
};

// What a query found the card doing: awake (and, from figures(), the figures read or kept), asleep
// (runtime-suspended or suspending), gone (ENODEV), or its power state unreadable (error says why).
enum class CardState { awake, asleep, gone, unreadable };
struct CardStatus {
  CardState state = CardState::awake;
  int error = 0;
};

// Where a card stands in the order of the accelerator indices, first to last.
enum class CardKind { withoutFigures, integrated, discrete };

// One amdgpu card: its files, opened at first use and kept open, its clients' baselines and the
// figures it last gave.
class Card {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Looks at the card's hwmon folder (a sysfs listing, which never reaches the driver) to tell a
  // card without figures, an integrated card and a discrete one apart.
  Card(std::string name, std::string pciSlot, const std::string& drmFolder,
       std::vector<std::string>& names);

  const std::string& name() const { return name_; }
  const std::string& pciSlot() const { return pciSlot_; }
  CardKind kind() const { return kind_; }
  std::uint64_t videoMajor() const { return videoMajor_; }
  const std::string& runtimeStatusPath() const { return runtimeStatus_.path(); }
  VideoCounters& counters() { return counters_; }

  // The card's connectors (sys/class/drm/<card>-<name>), from the listing of that folder.
  void setConnectors(const std::vector<std::string>& drmNames, const std::string& drmFolder);

  // Reads power/runtime_status, the only file a sleeping card is asked for. A card found asleep
  // forgets its last figures, so it is read afresh when it wakes.
  CardStatus status(std::vector<char>& buffer);

  // The figures to show now. They are read afresh unless the card rests: it is idle (its last
  // reading showed no load, or had no busy figure, and no client's engine time grew: anyEngineGain
  // is 0), it can suspend by itself within longestRestingDelay and drives no display, and it was
  // read less than its rest period ago. A resting card whose rest is over has its power state read
  // again first, and is not read when that says asleep.
  CardStatus figures(TimePoint now, std::uint64_t anyEngineGain, std::vector<char>& buffer,
                     std::vector<std::string>& names, CardFigures& figures);

  // Closes every file, so the next query opens them afresh.
  void closeAll();

  // Added to the autosuspend delay and the kernel's timer slack, for the suspend work the timer
  // queues to run before the next read.
  static constexpr std::chrono::milliseconds restMargin{500};
  // A card with a longer autosuspend delay is read at every query: resting that long would show
  // figures too old while work that leaves no DRM engine time (compute, other users) loads it.
  static constexpr std::chrono::milliseconds longestRestingDelay{10000};

 private:
  struct Connector {
    KeptOpenFile status, enabled;
  };

  // Opens nothing yet: names the files and reads the video engine version. False on ENODEV.
  bool probe(std::vector<char>& buffer, std::vector<std::string>& names);
  // False on ENODEV.
  bool readFigures(std::vector<char>& buffer, CardFigures& figures);
  // How long an idle card may go unread, or nothing when it must be read at every query.
  std::optional<std::chrono::nanoseconds> restPeriod(std::vector<char>& buffer);
  // Whether the connector keeps the card awake, or cannot be told.
  bool drivesDisplay(Connector& connector, std::vector<char>& buffer);

  std::string name_;
  std::string pciSlot_;
  std::string device_;
  CardKind kind_;
  KeptOpenFile runtimeStatus_;
  // Files of the driver core and the DRM core that never wake the device.
  KeptOpenFile powerControl_, autosuspendDelay_;
  std::vector<std::string> connectorNames_;
  std::vector<Connector> connectors_;
  // Everything below is set up at the first query that finds the card awake.
  bool probed_ = false;
  KeptOpenFile coreClock_, coreLevels_, memoryClock_, memoryLevels_;
  KeptOpenFile edgeTemperature_, junctionTemperature_, averagePower_, inputPower_, fan_, busy_;
  std::uint64_t videoMajor_ = 0;
  VideoCounters counters_;
  std::optional<CardFigures> last_;
  TimePoint lastReadAt_{};
};

}  // namespace platform_linux::amdgpu
