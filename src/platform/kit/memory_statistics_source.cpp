/*
 * Logs every asked index, then returns a copy of the dictionary set for it, or nullptr.
 */
#include "platform/kit/memory_statistics_source.h"

std::shared_ptr<fw::Dictionary> MemoryStatisticsSource::statistics(std::int64_t index) {
  asked_.push_back(index);
  auto found = answers_.find(index);
  if (found == answers_.end()) return nullptr;
  return std::make_shared<fw::Dictionary>(found->second);
}
