#include "platform/linux/amdgpu/video_counters.h"

#include <algorithm>

namespace platform_linux::amdgpu {

namespace {

// Adds what an engine gained to gain and moves the baseline. The kernel's drm-usage-stats.rst
// lets a time read lower than before for a while; the reader keeps the larger previous value
// until the time passes it, so nothing counts twice.
void follow(std::uint64_t now, std::uint64_t& baseline, std::uint64_t& gain) {
  if (now <= baseline) return;
  gain = saturatingAdd(gain, now - baseline);
  baseline = now;
}

}  // namespace

void VideoCounters::begin() {
  ++query_;
  gains_ = {};
}

void VideoCounters::add(const DrmUsage& usage) {
  auto client = std::find_if(clients_.begin(), clients_.end(),
                             [&](const Client& known) { return known.id == usage.clientId; });
  if (client == clients_.end()) {
    // Its earlier busy time may be hours old: only the time from now on counts.
    clients_.push_back({usage.clientId, usage.decode, usage.jpeg, usage.encode,
                        usage.encodeLowLatency, usage.allEngines, query_});
    return;
  }
  follow(usage.decode, client->decode, gains_.decode);
  follow(usage.jpeg, client->jpeg, gains_.decode);
  follow(usage.encode, client->encode, gains_.encode);
  follow(usage.encodeLowLatency, client->encodeLowLatency, gains_.encodeLowLatency);
  follow(usage.allEngines, client->allEngines, gains_.anyEngine);
  client->seenInQuery = query_;
}

VideoGains VideoCounters::end() {
  std::erase_if(clients_, [&](const Client& client) { return client.seenInQuery != query_; });
  return gains_;
}

}  // namespace platform_linux::amdgpu
