#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/amdgpu/amdgpu_parse.h"

namespace platform_linux::amdgpu {

// The busy time each video engine gained between two queries of one GPU, summed over its clients.
struct VideoGains {
  std::uint64_t decode = 0;            // dec + jpeg
  std::uint64_t encode = 0;            // enc
  std::uint64_t encodeLowLatency = 0;  // enc_1
  std::uint64_t anyEngine = 0;         // every engine, video or not
};

// Turns the cumulative engine times of a GPU's DRM clients into the time gained since the previous
// query. One query: begin(), add() for each client descriptor read, end().
class VideoCounters {
 public:
  void begin();
  // A client seen for the first time only sets its baseline. A client seen at several descriptors
  // (dup, fork) is counted once: its later reads add only what it gained in between.
  void add(const DrmUsage& usage);
  // The gains of this query; forgets the clients that were not seen in it.
  VideoGains end();
  std::size_t clientCount() const { return clients_.size(); }

 private:
  struct Client {
    std::uint64_t id;
    std::uint64_t decode, jpeg, encode, encodeLowLatency, allEngines;
    std::uint64_t seenInQuery;
  };
  std::vector<Client> clients_;
  std::uint64_t query_ = 0;
  VideoGains gains_;
};

}  // namespace platform_linux::amdgpu
