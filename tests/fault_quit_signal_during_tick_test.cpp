// SIGTERM arrives while a tick is running, through the real event loop: the tick finishes, Close
// runs, the settings are written once, and the program ends with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/pref.h"
#include "app/startup.h"
#include "platform/framework/file_calls.h"
#include "platform/framework/runtime.h"
#include "platform/framework/window.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/kit/statistics_source.h"
#include "sampler/window1.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Reading;
using testing_support::SavedSettings;
using testing_support::StoredSettings;

constexpr const char* OpenTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:300/800MHz  45C  12W  1200RPM";
constexpr const char* TickTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:999/800MHz  45C  12W  1200RPM";

// Statistics of one GPU whose first query from a tick sends SIGTERM to this process before it
// answers, as a kill that lands while the tick runs.
class QuitSignalInTheTick : public StatisticsSource {
 public:
  std::shared_ptr<fw::Dictionary> statistics(std::int64_t index) override {
    if (index != 0) return nullptr;
    if (!refreshTimerRuns()) return std::make_shared<fw::Dictionary>(Reading{}.dictionary());
    ++tickQueries;
    // At the calling thread, the loop's own, which has the quit signals blocked.
    if (tickQueries == 1) std::raise(SIGTERM);
    // The signal went unnoticed: end the run rather than tick for ever.
    if (tickQueries > 20) fw::runtime::quit(99);
    return std::make_shared<fw::Dictionary>(Reading{.coreClock = 999}.dictionary());
  }

  int tickQueries = 0;

 private:
  static bool refreshTimerRuns() {
    auto window = std::dynamic_pointer_cast<Window1>(fw::Window::live(Window1::ClassName));
    return window != nullptr && window->Timer1() != nullptr && window->Timer1()->enabled();
  }
};

// The real calls, with the renames onto the settings file counted.
class CountedRenames : public fw::FileCalls {
 public:
  int rename(const char* from, const char* to) override {
    if (fs::path(to) == settingsFile) ++settingsRenames;
    return FileCalls::rename(from, to);
  }
  fs::path settingsFile;
  int settingsRenames = 0;
};

class QuitSignalDuringTick : public testing_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    writeSettingsFile(StoredSettings);
    IORegistryKit::setSource(tickSource);
    // Each look at the clock moves it ten seconds, so the refresh timer is due whenever the loop
    // looks and nothing waits for real time.
    fw::timerScheduler().setClock([this] {
      leapingNow += std::chrono::seconds(10);
      return leapingNow;
    });
    renames.settingsFile = settingsFile();
    fw::setFileCalls(&renames);
  }

  std::shared_ptr<QuitSignalInTheTick> tickSource = std::make_shared<QuitSignalInTheTick>();
  CountedRenames renames;
  fw::Timer::Clock::time_point leapingNow{std::chrono::hours(1)};
};

TEST_F(QuitSignalDuringTick, TickFinishesThenCloseSavesOnceAndTheExitStatusIsZero) {
  const int status = runKelvarin();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(tickSource->tickQueries, 1);
  EXPECT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  // The tick went on past the query to set its title.
  EXPECT_EQ(frontEnd.statusTitles, (std::vector<std::string>{OpenTitle, TickTitle}));
  // Close ran: the status item went, after its pause.
  EXPECT_EQ(frontEnd.statusItemsRemoved, 1);
  EXPECT_EQ(pauses, std::vector<double>{0.2});
  EXPECT_EQ(renames.settingsRenames, 1);
  EXPECT_EQ(settingsFileContents(), SavedSettings);
  // Taken by the loop, not left to kill the process once unblocked.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGTERM));
}

}  // namespace
