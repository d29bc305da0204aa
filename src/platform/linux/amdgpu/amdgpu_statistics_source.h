#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/statistics_source.h"
#include "platform/linux/amdgpu/drm_client_descriptors.h"
#include "platform/linux/amdgpu/video_counters.h"

namespace platform_linux {

namespace amdgpu {
class Card;
}

// The statistics of the amdgpu cards, read from sysfs and from the DRM client usage in /proc, both
// under a root folder that stands in for "/". Index i is the i-th amdgpu card with the cards
// without a hwmon folder (no figures) first, then the integrated cards, then the discrete ones,
// each group by PCI slot: the last index is a discrete card when there is one.
class AmdgpuStatisticsSource : public StatisticsSource {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Cards and DRM clients are looked for again at most this often.
  static constexpr std::chrono::seconds rescanPeriod{5};
  // No /proc walk this soon after the source is made. A client seen for the first time only sets
  // its baseline, so at start-up (the GPU count and the first reading, milliseconds apart) a walk
  // would only delay the first title, whose video flags are "N" either way; the first tick, at
  // least 500 ms later, walks and the second shows the flags.
  static constexpr std::chrono::milliseconds firstWalkDelay{250};

  // root stands in for "/"; clock (steady_clock when empty) times the rescans, the first walk
  // and how long an idle card goes unread.
  explicit AmdgpuStatisticsSource(std::string root, Clock clock = {});
  ~AmdgpuStatisticsSource() override;

  std::shared_ptr<fw::Dictionary> statistics(std::int64_t index) override;
  std::string unavailableReason(std::int64_t index) override;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  void scanCards(TimePoint now);
  amdgpu::VideoGains readVideoCounters(amdgpu::Card& card, TimePoint now);
  std::shared_ptr<fw::Dictionary> forgetDevice(amdgpu::Card& card);

  std::string root_;
  Clock clock_;
  TimePoint madeAt_;
  std::vector<std::unique_ptr<amdgpu::Card>> cards_;
  bool cardsKnown_ = false;
  TimePoint cardsScannedAt_{};
  amdgpu::DrmClientDescriptors clients_;
  bool clientsKnown_ = false;
  TimePoint clientsScannedAt_{};
  // Why the last query that gave nothing for a card did so; empty after one that gave figures.
  std::string problem_;
  // One buffer for every read, so a query allocates nothing for its texts.
  std::vector<char> buffer_;
  std::vector<std::string> names_;
  std::vector<std::string> drmNames_;
};

// The source for this process: the root is $KELVARIN_ROOT when set and not empty, else "/".
std::shared_ptr<StatisticsSource> makeStatisticsSource();

}  // namespace platform_linux
