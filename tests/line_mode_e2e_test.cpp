// The real binary with standard output on a pipe, as a status-bar program runs it: one line per
// status title, messages on standard error, quitting on signals with the settings kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "fake_gpu_tree.h"
#include "labelled_case.h"
#include "process_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::describeWaitStatus;
using testing_support::FakeGpuTree;
using testing_support::PrintTo;
using testing_support::SpawnedProgram;
using testing_support::TemporaryFolder;

const std::string discreteTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";
const std::string settingsFromTheRunBefore = "Settings=kept from the run before\n";

class LineModeWithGpu : public testing_support::OneCardProgramTest<testing::TestWithParam<int>> {
 protected:
  LineModeWithGpu() : OneCardProgramTest("kelvarin-line", settingsFromTheRunBefore) {}
};

// A change to the fake card's files, and what the next titles show for it.
struct FigureChange {
  const char* label;
  std::function<void(FakeGpuTree::Card&)> change;
  const char* shown;
};

TEST_P(LineModeWithGpu, WritesEachTitleAsALineAndQuitsOnASignalKeepingTheSettings) {
  SpawnedProgram program(KELVARIN_BINARY, environment());

  auto first = program.nextOutputLine();
  ASSERT_TRUE(first.has_value()) << "no title; standard error: " << program.errorSoFar();
  EXPECT_EQ(*first, discreteTitle);

  const FigureChange changes[] = {
      {"temperature rises", [](auto& card) { card.setEdgeTemperature(61'000); }, "  61C  "},
      {"core clock drops", [](auto& card) { card.setCoreClockHz(1'500'000'000); },
       "GPU/VRAM:1500/1000MHz"},
      {"load climbs", [](auto& card) { card.setBusyPercent(93); }, "Load:93% "},
      {"fan speeds up", [](auto& card) { card.setFanRpm(2400); }, "  2400RPM"},
  };
  for (const FigureChange& each : changes) {
    SCOPED_TRACE(each.label);
    each.change(tree.card(0));
    EXPECT_TRUE(program.nextOutputLineContaining(each.shown).has_value())
        << "output so far:\n"
        << program.outputSoFar() << "standard error:\n"
        << program.errorSoFar();
  }

  ASSERT_TRUE(program.sendSignal(GetParam()));
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after " << sigabbrev_np(GetParam());
  EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
  EXPECT_EQ(testing_support::readWholeFile(settingsFile()), storedSettings);
  EXPECT_EQ(program.errorSoFar(), "");
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, LineModeWithGpu, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(LineModeWithGpu, QuitsWithStatusZeroKeepingTheSettingsWhenTheReaderGoesAway) {
  SpawnedProgram program(KELVARIN_BINARY, environment());
  ASSERT_TRUE(program.nextOutputLine().has_value()) << program.errorSoFar();

  // The next tick's title has nowhere to go.
  program.closeOutput();
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running with nobody reading its output";
  EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
  EXPECT_EQ(testing_support::readWholeFile(settingsFile()), storedSettings);
}

// A pipe of the smallest size, already full, that nobody reads: a status bar that froze.
class FullPipe {
 public:
  FullPipe() {
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    ::fcntl(fds_[1], F_SETPIPE_SZ, 4096);
    // Filled through a description of the test's own, so the one the program gets stays blocking.
    int filler =
        ::open(("/proc/self/fd/" + std::to_string(fds_[1])).c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(filler, 0);
    const std::string line = "a line nobody reads\n";
    while (::write(filler, line.data(), line.size()) > 0) {
    }
    ::close(filler);
  }
  ~FullPipe() {
    ::close(fds_[0]);
    closeWriter();
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;
  int writer() const { return fds_[1]; }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(LineModeWithGpu, AFullOutputThatNobodyReadsDoesNotHoldUpSigterm) {
  struct stat before {};
  ASSERT_EQ(::stat(settingsFile().c_str(), &before), 0);
  FullPipe output;
  SpawnedProgram program(KELVARIN_BINARY, environment(), output.writer());
  output.closeWriter();

  // Open has set its title by the time the loop waits; it had nowhere to go.
  ASSERT_TRUE(testing_support::waitUntil([&] {
    return testing_support::blockedInPoll(program.pid());
  })) << "not waiting in its event loop: stuck writing?";
  auto sent = testing_support::Clock::now();
  ASSERT_TRUE(program.sendSignal(SIGTERM));
  auto status = program.waitForExit(std::chrono::milliseconds(1000));
  ASSERT_TRUE(status.has_value()) << "still running a second after SIGTERM";
  RecordProperty("milliseconds_from_sigterm_to_exit",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    testing_support::Clock::now() - sent)
                                    .count()));
  EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
  struct stat after {};
  ASSERT_EQ(::stat(settingsFile().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "Close did not save the settings";
  EXPECT_EQ(testing_support::readWholeFile(settingsFile()), storedSettings);
}

// A quit signal that comes as soon as main has begun waits for the event loop, which quits after
// Close. (One that comes before main, while the loader runs, has no program to catch it yet.)
TEST_F(LineModeWithGpu, SigtermAtTheStartQuitsWithStatusZero) {
  SpawnedProgram program(KELVARIN_BINARY, environment());
  // Looked at far more often than a bounded wait does, so the signal lands long before the loop.
  auto deadline = testing_support::Clock::now() + testing_support::patience;
  while (!testing_support::blocksSignal(program.pid(), SIGTERM) &&
         testing_support::Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_TRUE(testing_support::blocksSignal(program.pid(), SIGTERM))
      << "the quit signals are not held";
  ASSERT_TRUE(program.sendSignal(SIGTERM));
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
}

// Without a GPU the program reports it once and waits; quitting then saves nothing.
struct NoGpuCase {
  const char* label;
  bool settingsFileBefore;
};

class LineModeWithoutGpu : public testing::TestWithParam<NoGpuCase> {};

TEST_P(LineModeWithoutGpu, SaysSoOnceOnStandardErrorAndWaitsForASignalLeavingTheSettingsAlone) {
  TemporaryFolder scratch("kelvarin-line-no-gpu");
  fs::path root = scratch.path() / "root";
  fs::path home = scratch.path() / "home";
  fs::create_directories(root);
  fs::create_directories(home / ".config");
  fs::path settings = testing_support::settingsFileIn(home);
  struct stat before {};
  if (GetParam().settingsFileBefore) {
    testing_support::writeWholeFile(settings, settingsFromTheRunBefore);
    ASSERT_EQ(::stat(settings.c_str(), &before), 0);
  }
  SpawnedProgram program(KELVARIN_BINARY, testing_support::programEnvironment(root, home));

  auto report = program.nextErrorLine();
  ASSERT_TRUE(report.has_value()) << "nothing on standard error";
  EXPECT_NE(report->find("no GPU statistics are available"), std::string::npos) << *report;
  EXPECT_NE(report->find("accelerator index -1"), std::string::npos) << *report;

  EXPECT_TRUE(testing_support::waitUntil([&] {
    return testing_support::blockedInPoll(program.pid());
  })) << "not waiting in its event loop";
  EXPECT_FALSE(program.waitForExit(std::chrono::milliseconds(0)).has_value()) << "ended by itself";

  ASSERT_TRUE(program.sendSignal(SIGTERM));
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(describeWaitStatus(*status), "exit status 0");
  EXPECT_EQ(program.errorSoFar(), *report + "\n") << "one line, and only one";
  EXPECT_EQ(program.outputSoFar(), "") << "no title without a reading";
  if (GetParam().settingsFileBefore) {
    struct stat after {};
    ASSERT_EQ(::stat(settings.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the settings file was replaced";
    EXPECT_EQ(testing_support::readWholeFile(settings), settingsFromTheRunBefore);
  } else {
    EXPECT_FALSE(fs::exists(settings)) << "a settings file was made";
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, LineModeWithoutGpu,
                         testing::Values(NoGpuCase{"settings_file_present", true},
                                         NoGpuCase{"no_settings_file", false}),
                         testing_support::labelName);

}  // namespace
