// The real binary with standard output on a pipe, as a status-bar program runs it: one line per
// status title, messages on standard error, quitting on signals with the settings kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <string>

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
