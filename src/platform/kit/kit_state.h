#pragma once

#include <functional>
#include <memory>
#include <vector>

class NSStatusItemKit;
class StatisticsSource;
class KitDisplay;

namespace kit {

// Everything the kit holds for the whole process, in one place so tests can start afresh.
struct State {
  bool bound = false;
  KitDisplay* display = nullptr;
  std::vector<std::shared_ptr<NSStatusItemKit>> statusItems;
  std::shared_ptr<StatisticsSource> statisticsSource;
  bool popoverAvailable = true;
  std::function<void(double)> sleeper;
};

State& state();

}  // namespace kit
