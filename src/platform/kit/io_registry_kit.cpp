/*
 * Forwards statistics queries to the source kept in the shared kit state. With no source
 * installed, every index gives nothing and an empty reason.
 */
#include "platform/kit/io_registry_kit.h"

#include "platform/kit/kit_state.h"

std::shared_ptr<fw::Dictionary> IORegistryKit::PerformanceStatistics(std::int64_t index) {
  const auto& source = kit::state().statisticsSource;
  return source != nullptr ? source->statistics(index) : nullptr;
}

std::string IORegistryKit::unavailableReason(std::int64_t index) {
  const auto& source = kit::state().statisticsSource;
  return source != nullptr ? source->unavailableReason(index) : std::string();
}

void IORegistryKit::setSource(std::shared_ptr<StatisticsSource> source) {
  // Passing nullptr removes the source, and later queries then give nothing.
  kit::state().statisticsSource = std::move(source);
}
