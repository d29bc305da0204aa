// The real binary in line mode when what it shows stops being true: a card that goes away mid-run,
// and standard output on a disk that fills up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process_support.h"
#include "small_tmpfs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::describeWaitStatus;
using testing_support::SpawnedProgram;

const std::string discreteTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";

class LineModeWhenItStopsBeingTrue : public testing_support::OneCardProgramTest<> {
 protected:
  LineModeWhenItStopsBeingTrue() : OneCardProgramTest("kelvarin-line-truth", "Settings=kept\n") {}

  void quitWithStatusZero(SpawnedProgram& program) {
    ASSERT_TRUE(program.sendSignal(SIGTERM));
    auto status = program.waitForExit();
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
    EXPECT_EQ(testing_support::readWholeFile(settingsFile()), storedSettings);
  }
};

// The next output line that is exactly line; nothing if none comes in time.
bool nextLineIs(SpawnedProgram& program, const std::string& line) {
  for (auto next = program.nextOutputLine(); next.has_value(); next = program.nextOutputLine()) {
    if (*next == line) return true;
  }
  return false;
}

// An external GPU unplugged, or a driver reset: the kernel takes the card out of sysfs. A status
// bar that reads lines must not go on showing its last figures: each failed refresh writes an
// empty line, and the card's return brings the title back.
TEST_F(LineModeWhenItStopsBeingTrue, ALostCardBlanksTheLineAtEveryRefreshUntilItComesBack) {
  SpawnedProgram program(KELVARIN_BINARY, environment());
  ASSERT_TRUE(nextLineIs(program, discreteTitle)) << program.errorSoFar();

  const fs::path card = tree.root() / "sys/class/drm/card0";
  const fs::path unplugged = scratch.path() / "unplugged-card0";
  fs::rename(card, unplugged);
  ASSERT_TRUE(nextLineIs(program, "")) << "the last figures stay on show:\n"
                                       << program.outputSoFar() << program.errorSoFar();
  EXPECT_EQ(program.nextOutputLine(), std::optional<std::string>(""))
      << "a line at every refresh while the card is gone";
  EXPECT_TRUE(program.nextErrorLineContaining("accelerator index 0").has_value())
      << program.errorSoFar();

  fs::rename(unplugged, card);
  EXPECT_TRUE(nextLineIs(program, discreteTitle)) << program.outputSoFar();
  quitWithStatusZero(program);
}

// How many write calls a process has made, failed ones included.
long writeCalls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = -1;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Standard output appended to a log on a disk that fills up: once a title was cut part-way, the
// next glued to its first half, and nothing said so. Every line is now a whole title, and the
// failure is reported once while it lasts.
TEST_F(LineModeWhenItStopsBeingTrue, OnADiskThatFillsUpEveryLineIsAWholeTitleAndOneReportSaysWhy) {
  testing_support::SmallTmpfs disk(2 * 4096);
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  const fs::path log = disk.path() / "titles.log";
  // An earlier run's 4000 bytes: their page has room for one title and half of the next.
  const std::string earlier = std::string(3999, 'e') + "\n";
  testing_support::writeWholeFile(log, earlier);
  disk.fillUp("other");
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  SpawnedProgram program(KELVARIN_BINARY, environment(), fd);
  ::close(fd);

  auto report = program.nextErrorLineContaining("No space left on device");
  ASSERT_TRUE(report.has_value()) << program.errorSoFar();
  EXPECT_NE(report->find(log.string()), std::string::npos) << *report;
  // A few more refreshes meet the full disk.
  const long callsAtReport = writeCalls(program.pid());
  EXPECT_TRUE(testing_support::waitUntil(
      [&] { return writeCalls(program.pid()) >= callsAtReport + 3; }));

  fs::remove(disk.path() / "other");
  ASSERT_TRUE(testing_support::waitUntil([&] {
    const std::size_t fourTitles = 4 * (discreteTitle.size() + 1);
    return testing_support::readWholeFile(log).size() >= earlier.size() + fourTitles;
  })) << "no titles once there was room again";
  quitWithStatusZero(program);

  const std::string written = testing_support::readWholeFile(log);
  ASSERT_TRUE(written.starts_with(earlier));
  EXPECT_TRUE(written.ends_with("\n"));
  for (const std::string& line : linesOf(written.substr(earlier.size()))) {
    EXPECT_EQ(line, discreteTitle) << "in\n" << written.substr(earlier.size());
  }
  EXPECT_EQ(program.errorSoFar(), *report + "\n") << "one report for the whole spell";
}

}  // namespace
