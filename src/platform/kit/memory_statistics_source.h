#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/kit/statistics_source.h"

// Statistics held in memory: each index answers with the dictionary set for it, or nothing.
class MemoryStatisticsSource : public StatisticsSource {
 public:
  std::shared_ptr<fw::Dictionary> statistics(std::int64_t index) override;
  std::string unavailableReason(std::int64_t /*index*/) override { return unavailableReason_; }

  void set(std::int64_t index, fw::Dictionary statistics) { answers_[index] = std::move(statistics); }
  void remove(std::int64_t index) { answers_.erase(index); }
  fw::Dictionary& at(std::int64_t index) { return answers_.at(index); }

  // Every index asked for, in order.
  const std::vector<std::int64_t>& asked() const { return asked_; }
  void forgetAsked() { asked_.clear(); }
  // What unavailableReason gives for every index.
  void setUnavailableReason(std::string reason) { unavailableReason_ = std::move(reason); }

 private:
  std::map<std::int64_t, fw::Dictionary> answers_;
  std::vector<std::int64_t> asked_;
  std::string unavailableReason_;
};
