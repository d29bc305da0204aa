#include "platform/linux/amdgpu/video_counters.h"

#include <algorithm>
#include <limits>

namespace platform_linux::amdgpu {

namespace {

// A time that went backwards (a reset counter, a reused client id) gained nothing.
std::uint64_t gained(std::uint64_t now, std::uint64_t before) {
  return now > before ? now - before : 0;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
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
    clients_.push_back(
        {usage.clientId, usage.decode, usage.jpeg, usage.encode, usage.encodeLowLatency, query_});
    return;
  }
  gains_.decode = saturatingAdd(gains_.decode, gained(usage.decode, client->decode));
  gains_.decode = saturatingAdd(gains_.decode, gained(usage.jpeg, client->jpeg));
  gains_.encode = saturatingAdd(gains_.encode, gained(usage.encode, client->encode));
  gains_.encodeLowLatency = saturatingAdd(gains_.encodeLowLatency,
                                          gained(usage.encodeLowLatency, client->encodeLowLatency));
  *client = {usage.clientId, usage.decode,           usage.jpeg,
             usage.encode,   usage.encodeLowLatency, query_};
}

VideoGains VideoCounters::end() {
  std::erase_if(clients_, [&](const Client& client) { return client.seenInQuery != query_; });
  return gains_;
}

}  // namespace platform_linux::amdgpu
