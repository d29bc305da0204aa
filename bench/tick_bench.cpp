// One refresh tick against the in-memory statistics source, with the heap allocations it makes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "counting_allocator.h"
#include "platform/framework/runtime.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/kit/kit_display.h"
#include "platform/kit/kit_state.h"
#include "platform/kit/memory_statistics_source.h"
#include "platform/kit/statistics_keys.h"
#include "sampler/window1.h"

namespace {

fw::Dictionary busyReading() {
  fw::Dictionary statistics;
  statistics.set(keys::CoreClock, 1850);
  statistics.set(keys::MemoryClock, 1000);
  statistics.set(keys::Temperature, 67);
  statistics.set(keys::TotalPower, 212.5);
  statistics.set(keys::FanSpeed, 1650);
  statistics.set(keys::DeviceUtilization, 93);
  statistics.set(keys::DecoderCommands, 4);
  statistics.set(keys::EncoderLowLatencyCommands, 0);
  statistics.set(keys::VceCommands, 0);
  return statistics;
}

// A tick in the steady state: same reading each time, so no peak rises and only the status title
// is set, as on most ticks of a running program.
void BM_Tick(benchmark::State& state) {
  fw::runtime::reset();
  kit::reset();
  kit::setDisplay(nullptr);
  auto app = std::make_shared<Kelvarin>();
  fw::runtime::registerApplication(app);
  app->gpu_count = 1;
  app->s = std::make_shared<NSStatusItemKit>();
  app->maxGPUvalues = std::make_shared<MyCocoamenuitem>("", "");
  auto source = std::make_shared<MemoryStatisticsSource>();
  source->set(0, busyReading());
  IORegistryKit::setSource(source);
  auto timer = Window1::instance()->Timer1();
  timer->fire();  // raises the peaks once
  source->forgetAsked();

  std::int64_t allocationsBefore = bench::allocations;
  for (auto _ : state) {
    timer->fire();
    // The source keeps its record's capacity, so the record neither grows nor allocates.
    source->forgetAsked();
  }
  state.counters["allocs_per_tick"] =
      benchmark::Counter(static_cast<double>(bench::allocations - allocationsBefore),
                         benchmark::Counter::kAvgIterations);

  fw::runtime::reset();
  kit::reset();
}

BENCHMARK(BM_Tick);

}  // namespace

BENCHMARK_MAIN();
