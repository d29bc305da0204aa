#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/statistics_source.h"
#include "platform/linux/amdgpu/drm_client_descriptors.h"

namespace platform_linux {

namespace amdgpu {
struct Card;
}

// The statistics of the amdgpu cards, read from sysfs and from the DRM client usage in /proc, both
// under a root folder that stands in for "/". Index i is the i-th amdgpu card by PCI slot.
class AmdgpuStatisticsSource : public StatisticsSource {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Cards and DRM clients are looked for again at most this often.
  static constexpr std::chrono::seconds rescanPeriod{5};

  // root stands in for "/"; clock (steady_clock when empty) times the rescans.
  explicit AmdgpuStatisticsSource(std::string root, Clock clock = {});
  ~AmdgpuStatisticsSource() override;

  std::shared_ptr<fw::Dictionary> statistics(std::int64_t index) override;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  void scanCards(TimePoint now);
  // False when the device has gone (ENODEV).
  bool readFigures(amdgpu::Card& card, fw::Dictionary& statistics);
  void readVideoCounters(amdgpu::Card& card, TimePoint now, fw::Dictionary& statistics);
  std::shared_ptr<fw::Dictionary> forgetDevice(amdgpu::Card& card);

  std::string root_;
  Clock clock_;
  std::vector<std::unique_ptr<amdgpu::Card>> cards_;
  bool cardsKnown_ = false;
  TimePoint cardsScannedAt_{};
  amdgpu::DrmClientDescriptors clients_;
  bool clientsKnown_ = false;
  TimePoint clientsScannedAt_{};
  // One buffer for every read, so a query allocates nothing for its texts.
  std::vector<char> buffer_;
  std::vector<std::string> names_;
};

// The source for this process: the root is $KELVARIN_ROOT when set and not empty, else "/".
std::shared_ptr<StatisticsSource> makeStatisticsSource();

}  // namespace platform_linux
