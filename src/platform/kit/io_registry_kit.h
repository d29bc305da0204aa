#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/dictionary.h"
#include "platform/kit/statistics_source.h"

class IORegistryKit {
 public:
  // The performance statistics of the GPU accelerator at index, or nothing when there is none.
  static std::shared_ptr<fw::Dictionary> PerformanceStatistics(std::int64_t index);

  // Why PerformanceStatistics(index) just gave nothing; empty when the source cannot say.
  static std::string unavailableReason(std::int64_t index);

  // The source asked; with none installed every index gives nothing.
  static void setSource(std::shared_ptr<StatisticsSource> source);
};
