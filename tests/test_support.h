#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kelvarin.h"
#include "platform/framework/dictionary.h"
#include "platform/framework/file_calls.h"
#include "platform/framework/timer.h"
#include "platform/kit/memory_front_end.h"
#include "platform/kit/memory_statistics_source.h"

namespace testing_support {

// A reading with every key the program looks up.
struct Reading {
  std::int64_t coreClock = 300;
  std::int64_t memoryClock = 800;
  std::int64_t temperature = 45;
  std::int64_t power = 12;
  std::int64_t fan = 1200;
  std::int64_t utilization = 7;
  std::int64_t decoder = 0;
  std::int64_t encoderLowLatency = 0;
  std::int64_t vce = 0;
  fw::Dictionary dictionary() const;
};

// A timer clock that moves only when told.
class ManualClock {
 public:
  fw::Timer::Clock::time_point now() const { return now_; }
  void advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  fw::Timer::Clock::time_point now_{std::chrono::seconds(1000)};
};

// File calls in which one chosen call fails with an errno, as a full disk, a read-only folder or a
// removed device makes it fail. A failing write first writes bytesBeforeFailure bytes, so a file
// can be left half-written.
class FailingFileCalls : public fw::FileCalls {
 public:
  enum class Call { Open, Read, Write, Fsync, Close, Mkstemp, Rename, Flock, Dup, Fchmod, Fchown };

  FailingFileCalls(Call call, int error, std::size_t bytesBeforeFailure = 0)
      : call_(call), error_(error), bytesLeft_(bytesBeforeFailure) {}

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int mkstemp(char* pathTemplate) override;
  int rename(const char* from, const char* to) override;
  int flock(int fd, int operation) override;
  int dup(int fd) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;

 private:
  bool fails(Call call) const { return call == call_; }
  int failed() const;  // sets errno, gives -1

  Call call_;
  int error_;
  std::size_t bytesLeft_;
};

// A clean process state for each test: no application, windows, timers or status items; an
// in-memory front-end and statistics source; the Preferences folder in a fresh temporary folder
// (XDG_CONFIG_HOME, restored afterwards like HOME); the real file calls; a timer clock that moves
// only when told; pauses recorded, not slept.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Fires the timers due after moving the clock by the given time.
  void advance(std::chrono::milliseconds by);
  // A one-shot timer already due when the event loop starts, so the loop's first round runs
  // action (after Open). Kept only while the result is held.
  std::shared_ptr<fw::Timer> timerDueAtStart(std::function<void()> action);

  std::filesystem::path preferencesFolder() const { return configHome_; }
  std::filesystem::path settingsFile() const;
  // The settings file's bytes; empty when missing.
  std::string settingsFileContents() const;
  void writeSettingsFile(const std::string& bytes) const;

  MemoryFrontEnd frontEnd;
  std::shared_ptr<MemoryStatisticsSource> source = std::make_shared<MemoryStatisticsSource>();
  ManualClock clock;
  std::vector<double> pauses;

 private:
  std::filesystem::path scratch_;
  std::filesystem::path configHome_;
  std::string savedConfigHome_;
  bool hadConfigHome_ = false;
  std::string savedHome_;
  bool hadHome_ = false;
};

// A ProgramTest with a fresh application object, registered as the program registers its own.
class ApplicationTest : public ProgramTest {
 protected:
  void SetUp() override;

  std::shared_ptr<Kelvarin> app = std::make_shared<Kelvarin>();
};

// A settings file with another key beside Settings, and what saving Settings "kept" over it
// leaves: the program keeps only its own key.
inline constexpr const char* StoredSettings = "Other=1\nSettings=kept\n";
inline constexpr const char* SavedSettings = "Settings=kept\n";

}  // namespace testing_support
