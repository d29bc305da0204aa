// One query of the amdgpu statistics source on a fake tree (a discrete card; 500 processes, 20 of
// them DRM clients of the card) against the floor: opening, reading and closing the same attribute
// and fdinfo files in a plain loop. Prints the ratios at the end, and checks that queries leave no
// allocation behind.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "busy_machine.h"
#include "counting_allocator.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"

namespace {

using bench::machine;

// A rescan clock that moves only when told.
struct Stepping {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  platform_linux::AmdgpuStatisticsSource::Clock clock() {
    return [this] { return now; };
  }
};

void Floor_OpenReadClose(benchmark::State& state) {
  const bench::BusyMachine& w = machine();
  char buffer[8192];
  for (auto _ : state) {
    for (const auto* paths : {&w.attributePaths(), &w.fdinfoPaths()}) {
      for (const std::string& path : *paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
        ::close(fd);
      }
    }
  }
}
BENCHMARK(Floor_OpenReadClose);

// Between rescans: every file kept open and re-read with pread.
void Query_BetweenRescans(benchmark::State& state) {
  Stepping stepping;
  platform_linux::AmdgpuStatisticsSource source(machine().root(), stepping.clock());
  stepping.now += platform_linux::AmdgpuStatisticsSource::firstWalkDelay;
  if (source.statistics(0) == nullptr || source.statistics(0)->count() != 9) {
    state.SkipWithError("the fake card gave the wrong dictionary");
    return;
  }
  const long long before = bench::allocations;
  for (auto _ : state) benchmark::DoNotOptimize(source.statistics(0));
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(bench::allocations - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Query_BetweenRescans);

// A query that also rescans /proc (500 processes) and the cards: at most one in 5 s.
void Query_WithRescan(benchmark::State& state) {
  Stepping stepping;
  platform_linux::AmdgpuStatisticsSource source(machine().root(), stepping.clock());
  stepping.now += platform_linux::AmdgpuStatisticsSource::firstWalkDelay;
  source.statistics(0);
  for (auto _ : state) {
    stepping.now += platform_linux::AmdgpuStatisticsSource::rescanPeriod;
    benchmark::DoNotOptimize(source.statistics(0));
  }
}
BENCHMARK(Query_WithRescan);

// Times per benchmark, for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nanoseconds;
};

// Live allocations before and after many queries; a per-query path that reuses its buffers
// ends where it began.
long long allocationGrowth(int queries) {
  Stepping stepping;
  platform_linux::AmdgpuStatisticsSource source(machine().root(), stepping.clock());
  stepping.now += platform_linux::AmdgpuStatisticsSource::firstWalkDelay;
  for (int i = 0; i < 10; ++i) source.statistics(0);
  const long long before = bench::liveAllocations;
  for (int i = 0; i < queries; ++i) {
    if (i % 10 == 0) stepping.now += platform_linux::AmdgpuStatisticsSource::rescanPeriod;
    source.statistics(0);
  }
  return bench::liveAllocations - before;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  machine();
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto& t = reporter.nanoseconds;
  const auto floor = t.find("Floor_OpenReadClose");
  const auto steady = t.find("Query_BetweenRescans");
  const auto rescan = t.find("Query_WithRescan");
  if (floor != t.end() && steady != t.end()) {
    std::printf("\nquery between rescans / floor: %.2f\n", steady->second / floor->second);
    if (rescan != t.end()) {
      // One query in ten (500 ms ticks) or in five (1 s ticks) also rescans.
      for (int ticksPerRescan : {10, 5}) {
        const double mean =
            ((ticksPerRescan - 1) * steady->second + rescan->second) / ticksPerRescan;
        std::printf("query with a rescan every %d ticks / floor: %.2f\n", ticksPerRescan,
                    mean / floor->second);
      }
    }
  }
  const long long growth = allocationGrowth(2000);
  std::printf("live allocations gained over 2000 queries: %lld\n", growth);
  benchmark::Shutdown();
  return growth == 0 ? 0 : 1;
}
