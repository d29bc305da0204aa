// A save that cannot write, because the disk is full or the folder cannot be written. Made by the
// slider, the error names the settings file and the program keeps running. Made on the way out (by
// Quit, or by a quit signal), the program ends all the same, the error is reported once and the
// exit status is 1. Either way the old settings file stays whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "app/my_ns_slider_kit.h"
#include "app/pref.h"
#include "app/startup.h"
#include "labelled_case.h"
#include "platform/framework/event_loop.h"
#include "platform/framework/runtime.h"
#include "platform/framework/window.h"
#include "sampler/window1.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::HasSubstr;
using testing_support::FailingFileCalls;
using testing_support::PrintTo;
using testing_support::Reading;
using testing_support::SavedSettings;
using testing_support::StoredSettings;

struct SaveFault {
  const char* label;
  FailingFileCalls::Call call;
  int error;
  std::size_t bytesBeforeFailure;
};

const SaveFault saveFaults[] = {
    {"disk_full", FailingFileCalls::Call::Write, ENOSPC, 0},
    {"disk_full_half_way_through_the_line", FailingFileCalls::Call::Write, ENOSPC, 12},
    {"folder_not_writable", FailingFileCalls::Call::Mkstemp, EACCES, 0},
    {"folder_on_a_read_only_file_system", FailingFileCalls::Call::Mkstemp, EROFS, 0},
};

class SaveFailsTest : public testing_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    writeSettingsFile(StoredSettings);
    source->set(0, Reading{}.dictionary());
  }

  std::vector<std::string> preferencesEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(preferencesFolder()))
      names.push_back(entry.path().filename());
    return names;
  }

  // The report names the settings file and the reason, and the old file is whole and alone.
  void expectReportedAndOldFileWhole(const std::string& report, const SaveFault& fault) const {
    EXPECT_THAT(report, HasSubstr("IOException"));
    EXPECT_THAT(report, HasSubstr(settingsFile().string()));
    EXPECT_THAT(report, HasSubstr(std::strerror(fault.error)));
    EXPECT_EQ(settingsFileContents(), StoredSettings);
    EXPECT_EQ(preferencesEntries(), std::vector<std::string>{Pref::FileName});
  }
};

class SliderSaveFails : public SaveFailsTest, public testing::WithParamInterface<SaveFault> {
 protected:
  static std::shared_ptr<fw::Timer> refreshTimer() {
    auto window = std::dynamic_pointer_cast<Window1>(fw::Window::live(Window1::ClassName));
    return window != nullptr ? window->Timer1() : nullptr;
  }

  std::shared_ptr<Kelvarin> app = std::make_shared<Kelvarin>();
};

TEST_P(SliderSaveFails, ReportsTheFileKeepsRunningAndLeavesTheOldFileWhole) {
  const SaveFault& fault = GetParam();
  fw::runtime::registerApplication(app);
  app->raiseOpen();
  ASSERT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  const std::size_t titlesAfterOpen = frontEnd.statusTitles.size();

  FailingFileCalls calls(fault.call, fault.error, fault.bytesBeforeFailure);
  fw::setFileCalls(&calls);
  MemoryFrontEnd::moveSlider(*app->myslider, 2000);

  ASSERT_EQ(frontEnd.errors.size(), 1u);
  expectReportedAndOldFileWhole(frontEnd.errors.front(), fault);

  // Still running: no quit on the way, and the ticks go on.
  EXPECT_FALSE(fw::eventLoop().quitRequested());
  ASSERT_NE(refreshTimer(), nullptr);
  EXPECT_TRUE(refreshTimer()->enabled());
  source->set(0, Reading{.coreClock = 1234}.dictionary());
  advance(milliseconds(refreshTimer()->period()));
  ASSERT_EQ(frontEnd.statusTitles.size(), titlesAfterOpen + 1);
  EXPECT_THAT(frontEnd.statusTitles.back(), HasSubstr("GPU/VRAM:1234/800MHz"));
  EXPECT_EQ(frontEnd.errors.size(), 1u);

  // Once the disk can be written again, the next move saves.
  fw::setFileCalls(nullptr);
  MemoryFrontEnd::moveSlider(*app->myslider, 3000);
  EXPECT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_EQ(settingsFileContents(), SavedSettings);
  EXPECT_EQ(preferencesEntries(), std::vector<std::string>{Pref::FileName});
}

INSTANTIATE_TEST_SUITE_P(Faults, SliderSaveFails, testing::ValuesIn(saveFaults),
                         testing_support::labelName);

struct WayOut {
  const char* label;
  std::function<void()> take;  // run inside the event loop, after Open
};

const WayOut waysOut[] = {
    {"quit_chosen",
     [] {
       auto app = std::dynamic_pointer_cast<Kelvarin>(fw::runtime::application());
       MemoryFrontEnd::choose(*app->QuitMenu);
     }},
    {"sigterm", [] { std::raise(SIGTERM); }},
};

class WayOutSaveFails : public SaveFailsTest,
                        public testing::WithParamInterface<std::tuple<SaveFault, WayOut>> {};

// Quit and Close both save, with the same failure: it is reported once, by Close.
TEST_P(WayOutSaveFails, EndsAllTheSameWithStatusOneAndOneReport) {
  const auto& [fault, wayOut] = GetParam();
  FailingFileCalls calls(fault.call, fault.error, fault.bytesBeforeFailure);
  auto due = timerDueAtStart([&] {
    fw::setFileCalls(&calls);
    wayOut.take();
  });

  const int status = runKelvarin();
  fw::setFileCalls(nullptr);

  EXPECT_EQ(status, 1);
  ASSERT_EQ(frontEnd.errors.size(), 1u) << testing::PrintToString(frontEnd.errors);
  EXPECT_THAT(frontEnd.errors.front(), testing::StartsWith("Close: "));
  expectReportedAndOldFileWhole(frontEnd.errors.front(), fault);
  // Close stopped at its save, before the status item.
  EXPECT_TRUE(pauses.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, WayOutSaveFails,
                         testing::Combine(testing::ValuesIn(saveFaults),
                                          testing::ValuesIn(waysOut)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).label) + "_" +
                                  std::get<0>(info.param).label;
                         });

// The way out that saves: status 0, nothing reported.
TEST_F(SaveFailsTest, QuitWhoseSaveWorksEndsWithStatusZero) {
  auto due = timerDueAtStart(waysOut[0].take);
  EXPECT_EQ(runKelvarin(), 0);
  EXPECT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  EXPECT_EQ(settingsFileContents(), SavedSettings);
}

}  // namespace
