// The real program killed with SIGKILL while it saves its settings on the way out (SIGTERM starts
// the save), a hundred times over and each time a little later: the settings file is always whole,
// and the killed saves leave no more than the one temporary file of the last of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "process_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::describeWaitStatus;
using testing_support::SpawnedProgram;

constexpr int runs = 100;
// The kill comes later after SIGTERM each run, so that some kills land before, some inside and some
// after the save, whether a build takes a tenth of a millisecond or ten to save.
constexpr std::chrono::microseconds longestKillDelay{20'000};

std::chrono::microseconds killDelay(int run) {
  // Close together at first, further apart later: fast builds save within the first steps.
  return longestKillDelay * run * run / (runs * runs);
}

// Waits by looking at the clock: a sleep would not wake within microseconds.
void spinFor(std::chrono::microseconds delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Long, so the save takes long enough to be killed in the middle of sometimes; every save writes
// it back unchanged, so the old and the new file are the same bytes.
class KilledWhileSaving : public testing_support::OneCardProgramTest<> {
 protected:
  KilledWhileSaving()
      : OneCardProgramTest("kelvarin-killed", "Settings=" + std::string(256 * 1024, 'k') + "\n") {}

  // The temporary files of the settings file in its folder.
  std::vector<std::string> temporaryFiles() const {
    const std::string prefix = "." + settingsFile().filename().string() + ".";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(settingsFile().parent_path())) {
      const std::string name = entry.path().filename();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
  }

  ino_t settingsInode() const {
    struct stat status {};
    return ::stat(settingsFile().c_str(), &status) == 0 ? status.st_ino : 0;
  }

};

TEST_F(KilledWhileSaving, SettingsFileIsAlwaysWholeAndAtMostOneTemporaryFileIsLeft) {
  int killedBeforeSaving = 0;
  int killedWhileSaving = 0;
  int savedBeforeTheKill = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const ino_t inodeBefore = settingsInode();
    const auto leftBefore = temporaryFiles();
    SpawnedProgram program(KELVARIN_BINARY, environment());
    ASSERT_TRUE(program.nextOutputLine().has_value())
        << "no title; standard error: " << program.errorSoFar();

    ASSERT_TRUE(program.sendSignal(SIGTERM));
    spinFor(killDelay(run));
    program.sendSignal(SIGKILL);
    const auto status = program.waitForExit();
    ASSERT_TRUE(status.has_value()) << "did not end";

    const bool exited = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    ASSERT_TRUE(exited || (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL))
        << describeWaitStatus(*status) << "; standard error: " << program.errorSoFar();
    ASSERT_EQ(testing_support::readWholeFile(settingsFile()), storedSettings)
        << "the settings file is not whole after " << describeWaitStatus(*status);
    const auto left = temporaryFiles();
    ASSERT_LE(left.size(), 1u) << "temporary files pile up";
    if (exited) {
      ASSERT_TRUE(left.empty()) << left.front() << " left after a whole save";
    }

    const bool savedAnew = settingsInode() != inodeBefore;
    const bool leftItsOwn = !left.empty() && left != leftBefore;
    if (savedAnew) {
      ++savedBeforeTheKill;
    } else if (leftItsOwn) {
      ++killedWhileSaving;
    } else {
      ++killedBeforeSaving;
    }
  }
  RecordProperty("killed_before_saving", killedBeforeSaving);
  RecordProperty("killed_while_saving", killedWhileSaving);
  RecordProperty("saved_before_the_kill", savedBeforeTheKill);

  // A run left alone to the end removes what the killed ones left.
  SpawnedProgram last(KELVARIN_BINARY, environment());
  ASSERT_TRUE(last.nextOutputLine().has_value())
      << "no title; standard error: " << last.errorSoFar();
  ASSERT_TRUE(last.sendSignal(SIGTERM));
  const auto status = last.waitForExit();
  ASSERT_TRUE(status.has_value()) << "did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describeWaitStatus(*status);
  EXPECT_EQ(testing_support::readWholeFile(settingsFile()), storedSettings);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
}

}  // namespace
