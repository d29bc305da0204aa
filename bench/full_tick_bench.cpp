// One full refresh tick as Timer1 runs it: the Linux statistics source reading the busy fake
// machine, the reading operations, the peaks and both titles; against the floor of opening,
// reading and closing the same files in a plain loop. A tick that also rescans the cards and /proc
// (at most once in 5 s) is measured apart, against a floor that also lists the same folders and
// reads the same links. The summary at the end averages the two for the 1000 ms and 500 ms
// intervals. The /proc walk alone is measured against the path-based walk it replaced.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kelvarin.h"
#include "bench_report.h"
#include "busy_machine.h"
#include "counting_allocator.h"
#include "platform/framework/file_calls.h"
#include "platform/framework/runtime.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/kit/kit_display.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"
#include "platform/linux/amdgpu/drm_client_descriptors.h"
#include "sampler/window1.h"

namespace {

using Source = platform_linux::AmdgpuStatisticsSource;

constexpr double goal = 1.2;  // a tick may cost at most this many floors

using bench::machine;

// --- the floor ---------------------------------------------------------------------------------

void openReadClose(const std::string& path) {
  char buffer[8192];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
  ::close(fd);
}

// The files a tick reads: the card's attributes and the DRM clients' fdinfo.
void readTickFiles() {
  for (const std::string& path : machine().attributePaths()) openReadClose(path);
  for (const std::string& path : machine().fdinfoPaths()) openReadClose(path);
}

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// What any rescan must do: list the cards and read their uevent, list /proc and every process's
// descriptors, and read where each descriptor points.
void rescanFloor() {
  const std::string drm = machine().root() + "/sys/class/drm";
  if (DIR* cards = ::opendir(drm.c_str())) {
    while (const dirent* entry = ::readdir(cards)) benchmark::DoNotOptimize(entry);
    ::closedir(cards);
  }
  openReadClose(drm + "/card0/device/uevent");
  const std::string proc = machine().root() + "/proc";
  DIR* processes = ::opendir(proc.c_str());
  if (processes == nullptr) return;
  std::string path;
  char target[64];
  while (const dirent* process = ::readdir(processes)) {
    if (!isNumber(process->d_name)) continue;
    path.assign(proc).append("/").append(process->d_name).append("/fd");
    DIR* descriptors = ::opendir(path.c_str());
    if (descriptors == nullptr) continue;
    const std::size_t folder = path.size();
    while (const dirent* descriptor = ::readdir(descriptors)) {
      if (!isNumber(descriptor->d_name)) continue;
      path.resize(folder);
      path.append("/").append(descriptor->d_name);
      benchmark::DoNotOptimize(::readlink(path.c_str(), target, sizeof target));
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
}

void Floor_OpenReadClose(benchmark::State& state) {
  for (auto _ : state) readTickFiles();
}
BENCHMARK(Floor_OpenReadClose);

void Floor_OpenReadClose_WithRescan(benchmark::State& state) {
  for (auto _ : state) {
    readTickFiles();
    rescanFloor();
  }
}
BENCHMARK(Floor_OpenReadClose_WithRescan)->Unit(benchmark::kMillisecond);

// --- the /proc walk ------------------------------------------------------------------------------

// The walk as it was before it went relative to open folders, kept as the baseline: a whole path
// for every process's fd folder and every link, with the same bookkeeping of known descriptors.
class PathBasedWalk {
 public:
  explicit PathBasedWalk(std::string procFolder) : procFolder_(std::move(procFolder)) {}

  std::size_t walk() {
    std::size_t found = 0;
    if (!fw::fileCalls().listDirectory(procFolder_.c_str(), processNames_)) return found;
    for (const std::string& pidName : processNames_) {
      if (!isNumber(pidName.c_str())) continue;
      path_.assign(procFolder_).append("/").append(pidName).append("/fd");
      if (!fw::fileCalls().listDirectory(path_.c_str(), descriptorNames_)) continue;
      for (const std::string& fdName : descriptorNames_) {
        if (!isNumber(fdName.c_str())) continue;
        path_.assign(procFolder_).append("/").append(pidName).append("/fd/").append(fdName);
        char target[64];
        const ssize_t length = fw::fileCalls().readlink(path_.c_str(), target, sizeof target);
        if (length <= 0) continue;
        if (std::string_view(target, static_cast<std::size_t>(length)).starts_with("/dev/dri/")) {
          ++found;
        }
      }
    }
    return found;
  }

 private:
  std::string procFolder_;
  std::vector<std::string> processNames_;
  std::vector<std::string> descriptorNames_;
  std::string path_;
};

void pathBasedWalk(benchmark::State& state, const std::string& procFolder) {
  PathBasedWalk walk(procFolder);
  for (auto _ : state) benchmark::DoNotOptimize(walk.walk());
}

// The source's walk with its clients known, as at every rescan after the first.
void relativeWalk(benchmark::State& state, const std::string& procFolder) {
  platform_linux::amdgpu::DrmClientDescriptors clients(procFolder);
  std::vector<char> buffer;
  clients.rescan(buffer);
  for (auto _ : state) {
    clients.rescan(buffer);
    benchmark::DoNotOptimize(clients.count());
  }
}

void ProcWalk_PathBased(benchmark::State& state) {
  pathBasedWalk(state, machine().root() + "/proc");
}
BENCHMARK(ProcWalk_PathBased)->Unit(benchmark::kMillisecond);

void ProcWalk_Relative(benchmark::State& state) { relativeWalk(state, machine().root() + "/proc"); }
BENCHMARK(ProcWalk_Relative)->Unit(benchmark::kMillisecond);

// The same two walks over this machine's own /proc, where the kernel looks up every process and
// descriptor a path names.
void ProcWalk_PathBased_RealProc(benchmark::State& state) { pathBasedWalk(state, "/proc"); }
BENCHMARK(ProcWalk_PathBased_RealProc)->Unit(benchmark::kMillisecond);

void ProcWalk_Relative_RealProc(benchmark::State& state) { relativeWalk(state, "/proc"); }
BENCHMARK(ProcWalk_Relative_RealProc)->Unit(benchmark::kMillisecond);

// Processes whose descriptors this process may list.
std::size_t listableProcesses() {
  std::size_t count = 0;
  std::vector<std::string> names;
  if (!fw::fileCalls().listDirectory("/proc", names)) return count;
  std::vector<std::string> descriptors;
  for (const std::string& name : names) {
    if (isNumber(name.c_str()) &&
        fw::fileCalls().listDirectory(("/proc/" + name + "/fd").c_str(), descriptors)) {
      ++count;
    }
  }
  return count;
}

// --- the program ---------------------------------------------------------------------------------

// Counts what a tick shows, and keeps nothing.
class CountingDisplay : public KitDisplay {
 public:
  void statusTitleSet(NSStatusItemKit&, const std::string&) override { ++statusTitles; }
  void menuItemTitleSet(NSMenuItemKit&, const std::string&) override { ++peakTitles; }
  std::int64_t statusTitles = 0;
  std::int64_t peakTitles = 0;
};

// The program after Open, reading the busy machine through the Linux source; the source's clock
// moves only when told, so the rescans come exactly when a benchmark wants them.
class OpenProgram {
 public:
  OpenProgram() {
    fw::runtime::reset();
    kit::reset();
    kit::setDisplay(&display);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvarin-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder");
    configHome_ = pattern;
    ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
    IORegistryKit::setSource(std::make_shared<Source>(machine().root(), [this] { return now; }));
    // Ticks find the clients known, as every tick after the first does.
    now += Source::firstWalkDelay;
    app = std::make_shared<Kelvarin>();
    fw::runtime::registerApplication(app);
    app->raiseOpen();
    timer_ = Window1::instance()->Timer1();
    if (app->gpu_count != 1 || app->s == nullptr || app->s->Title().empty()) {
      throw std::runtime_error("Open did not find the fake card");
    }
  }
  ~OpenProgram() {
    timer_ = nullptr;
    app = nullptr;
    fw::runtime::reset();
    kit::reset();
    kit::setDisplay(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(configHome_, ignored);
  }
  OpenProgram(const OpenProgram&) = delete;
  OpenProgram& operator=(const OpenProgram&) = delete;

  void tick() { timer_->fire(); }

  // Moves the figures and gives the decoder work; every fourth change the peaks are forgotten,
  // so they rise again however long the run.
  void changeReadings() {
    ++changes_;
    auto& card = machine().card();
    card.setCoreClockHz(static_cast<std::uint64_t>(1800 + changes_ % 7 * 50) * 1000000);
    card.setEdgeTemperature(static_cast<std::int64_t>(50 + changes_ % 11) * 1000);
    card.setBusyPercent(static_cast<std::uint64_t>(changes_ % 101));
    for (auto* client : machine().clients()) client->addEngineTime("dec", 2000000);
    if (changes_ % 4 == 0) {
      app->maxTemp = 0;
      app->maxGPUCLK = 0;
    }
  }

  CountingDisplay display;
  std::shared_ptr<Kelvarin> app;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

 private:
  std::filesystem::path configHome_;
  std::shared_ptr<fw::Timer> timer_;
  std::int64_t changes_ = 0;
};

// Readings change every this many ticks, with the timing paused while the files are written.
constexpr std::int64_t ticksPerChange = 64;

void runTicks(benchmark::State& state, bool rescanEveryTick) {
  std::unique_ptr<OpenProgram> program;
  try {
    program = std::make_unique<OpenProgram>();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  program->tick();
  const std::int64_t peaksBefore = program->display.peakTitles;
  std::int64_t tickAllocations = 0;
  std::int64_t ticks = 0;
  for (auto _ : state) {
    if (++ticks % ticksPerChange == 0) {
      state.PauseTiming();
      program->changeReadings();
      state.ResumeTiming();
    }
    if (rescanEveryTick) program->now += Source::rescanPeriod;
    const std::int64_t before = bench::allocations;
    program->tick();
    tickAllocations += bench::allocations - before;
  }
  state.counters["allocs_per_tick"] =
      benchmark::Counter(static_cast<double>(tickAllocations), benchmark::Counter::kAvgIterations);
  state.counters["peak_titles_per_1k"] =
      benchmark::Counter(1000.0 * static_cast<double>(program->display.peakTitles - peaksBefore),
                         benchmark::Counter::kAvgIterations);
}

void FullTick_BetweenRescans(benchmark::State& state) { runTicks(state, false); }
BENCHMARK(FullTick_BetweenRescans);

void FullTick_WithRescan(benchmark::State& state) { runTicks(state, true); }
BENCHMARK(FullTick_WithRescan)->Unit(benchmark::kMillisecond);

// The floor each tick is held against.
const char* floorOf(const std::string& name) {
  if (name == "ProcWalk_Relative") return "ProcWalk_PathBased";
  if (name == "ProcWalk_Relative_RealProc") return "ProcWalk_PathBased_RealProc";
  if (name == "FullTick_BetweenRescans") return "Floor_OpenReadClose";
  if (name == "FullTick_WithRescan") return "Floor_OpenReadClose_WithRescan";
  return nullptr;
}

std::string microseconds(double seconds) { return bench::fixed(seconds * 1e6, 1) + " µs"; }

const char* verdict(double ratio) {
  return ratio <= goal ? "met (≤ 1.2× floor)" : "NOT met (> 1.2× floor)";
}

void summariseWalk(const bench::RecordingReporter& reporter, const std::string& suffix,
                   const std::string& where) {
  constexpr double walkGoal = 0.6;  // of the path-based walk
  double relative = 0, pathBased = 0;
  if (!reporter.seconds("ProcWalk_Relative" + suffix, relative) ||
      !reporter.seconds("ProcWalk_PathBased" + suffix, pathBased)) {
    bench::tableRow("/proc walk, " + where, "not measured", "—", "NOT met (a benchmark failed)");
    return;
  }
  const double ratio = relative / pathBased;
  bench::tableRow("/proc walk for DRM clients relative to each open fd folder, " + where,
                  microseconds(relative) + " = " + bench::fixed(ratio, 2) + "× the path-based walk",
                  "the same walk with a whole path per folder and link: " + microseconds(pathBased),
                  std::string(ratio <= walkGoal ? "met" : "NOT met") + " (≤ 0.6×)");
}

void summarise(const bench::RecordingReporter& reporter) {
  summariseWalk(reporter, "",
                std::to_string(bench::BusyMachine::processCount) + " processes in tmpfs");
  summariseWalk(reporter, "_RealProc",
                "this machine's /proc (" + std::to_string(listableProcesses()) + " processes)");
  double floor = 0, floorWithRescan = 0, tick = 0, tickWithRescan = 0;
  if (!reporter.seconds("Floor_OpenReadClose", floor) ||
      !reporter.seconds("Floor_OpenReadClose_WithRescan", floorWithRescan) ||
      !reporter.seconds("FullTick_BetweenRescans", tick) ||
      !reporter.seconds("FullTick_WithRescan", tickWithRescan)) {
    bench::tableRow("full tick", "not measured", "—", "NOT met (a benchmark failed)");
    return;
  }
  const std::string files =
      std::to_string(machine().attributePaths().size() + machine().fdinfoPaths().size());
  std::printf("\nfull tick between rescans / floor: %.2f\n", tick / floor);
  std::printf("full tick with a rescan / floor with a rescan: %.2f\n",
              tickWithRescan / floorWithRescan);
  bench::tableRow("full tick between /proc rescans (Linux source, " +
                      std::to_string(bench::BusyMachine::processCount) +
                      " processes in tmpfs, both titles)",
                  microseconds(tick) + " = " + bench::fixed(tick / floor, 2) + "× floor",
                  "open+read+close of the same " + files + " files: " + microseconds(floor),
                  verdict(tick / floor));
  bench::tableRow(
      "full tick that also rescans the cards and /proc (at most once in 5 s)",
      microseconds(tickWithRescan) + " = " + bench::fixed(tickWithRescan / floorWithRescan, 2) +
          "× its floor",
      "the same reads, folder listings and links in a plain loop: " + microseconds(floorWithRescan),
      verdict(tickWithRescan / floorWithRescan));
  // At 1000 ms one tick in five rescans; at 500 ms one in ten.
  for (int ticksPerRescan : {5, 10}) {
    const double mean = ((ticksPerRescan - 1) * tick + tickWithRescan) / ticksPerRescan;
    const double meanFloor = ((ticksPerRescan - 1) * floor + floorWithRescan) / ticksPerRescan;
    const double rescanShare = (tickWithRescan - tick) / ticksPerRescan / mean;
    std::printf(
        "mean tick at one rescan in %d / mean floor: %.2f; / floor of the tick's files: %.2f\n",
        ticksPerRescan, mean / meanFloor, mean / floor);
    bench::tableRow("full tick averaged at " + std::string(ticksPerRescan == 5 ? "1000" : "500") +
                        " ms (one in " + std::to_string(ticksPerRescan) + " also rescans)",
                    microseconds(mean) + " = " + bench::fixed(mean / meanFloor, 2) +
                        "× its floor; " + bench::fixed(mean / floor, 1) + "× the " + files +
                        "-file floor",
                    "both floors averaged alike: " + microseconds(meanFloor),
                    std::string(verdict(mean / meanFloor)) + "; the /proc walk is " +
                        bench::fixed(100 * rescanShare, 0) + "% of it");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::warnUnlessOnTmpfs();
  bench::RecordingReporter reporter(
      [](const bench::RecordingReporter& recorded, benchmark::BenchmarkReporter::Run& run) {
        const char* floorName = floorOf(run.run_name.function_name);
        double floor = 0;
        if (floorName != nullptr && recorded.seconds(floorName, floor) && floor > 0) {
          run.counters["x_floor"] = bench::RecordingReporter::secondsPerIteration(run) / floor;
        }
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  summarise(reporter);
  benchmark::Shutdown();
  return reporter.errors().empty() ? 0 : 1;
}
