#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/dictionary.h"

// Where the GPU performance statistics come from: the kernel on Linux, memory in tests.
class StatisticsSource {
 public:
  virtual ~StatisticsSource() = default;
  // The statistics of the accelerator at index, or nothing when there is none (index -1 included).
  virtual std::shared_ptr<fw::Dictionary> statistics(std::int64_t index) = 0;
  // Why statistics(index) gave nothing, in words for the user; empty when the source cannot say.
  virtual std::string unavailableReason(std::int64_t /*index*/) { return {}; }
};
