// A save that cannot write, because the disk is full or the folder cannot be written, made by the
// slider and by Quit: the error names the settings file, the program keeps running, and the old
// settings file stays whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "app/my_ns_slider_kit.h"
#include "app/pref.h"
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

struct SaveTrigger {
  const char* label;
  std::function<void(Kelvarin&)> act;
  bool quitsWhenSaved;
};

const SaveTrigger saveTriggers[] = {
    {"slider_moved", [](Kelvarin& app) { MemoryFrontEnd::moveSlider(*app.myslider, 2000); },
     false},
    {"quit_chosen", [](Kelvarin& app) { MemoryFrontEnd::choose(*app.QuitMenu); }, true},
};

void PrintTo(const std::tuple<SaveFault, SaveTrigger>& c, std::ostream* out) {
  *out << std::get<1>(c).label << " with " << std::get<0>(c).label;
}

class SaveFails : public testing_support::ProgramTest,
                  public testing::WithParamInterface<std::tuple<SaveFault, SaveTrigger>> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    writeSettingsFile(StoredSettings);
    source->set(0, Reading{}.dictionary());
    fw::runtime::registerApplication(app);
  }

  static std::shared_ptr<fw::Timer> refreshTimer() {
    auto window = std::dynamic_pointer_cast<Window1>(fw::Window::live(Window1::ClassName));
    return window != nullptr ? window->Timer1() : nullptr;
  }

  std::vector<std::string> preferencesEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(preferencesFolder()))
      names.push_back(entry.path().filename());
    return names;
  }

  std::shared_ptr<Kelvarin> app = std::make_shared<Kelvarin>();
};

TEST_P(SaveFails, ReportsTheFileKeepsRunningAndLeavesTheOldFileWhole) {
  const auto& [fault, trigger] = GetParam();
  app->raiseOpen();
  ASSERT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  const std::size_t titlesAfterOpen = frontEnd.statusTitles.size();

  FailingFileCalls calls(fault.call, fault.error, fault.bytesBeforeFailure);
  fw::setFileCalls(&calls);
  trigger.act(*app);

  ASSERT_EQ(frontEnd.errors.size(), 1u);
  const std::string& report = frontEnd.errors.front();
  EXPECT_THAT(report, HasSubstr("IOException"));
  EXPECT_THAT(report, HasSubstr(settingsFile().string()));
  EXPECT_THAT(report, HasSubstr(std::strerror(fault.error)));
  EXPECT_EQ(settingsFileContents(), StoredSettings);
  EXPECT_EQ(preferencesEntries(), std::vector<std::string>{Pref::FileName});

  // Still running: no quit on the way, and the ticks go on.
  EXPECT_FALSE(fw::eventLoop().quitRequested());
  ASSERT_NE(refreshTimer(), nullptr);
  EXPECT_TRUE(refreshTimer()->enabled());
  source->set(0, Reading{.coreClock = 1234}.dictionary());
  advance(milliseconds(refreshTimer()->period()));
  ASSERT_EQ(frontEnd.statusTitles.size(), titlesAfterOpen + 1);
  EXPECT_THAT(frontEnd.statusTitles.back(), HasSubstr("GPU/VRAM:1234/800MHz"));
  EXPECT_EQ(frontEnd.errors.size(), 1u);

  // Once the disk can be written again, the same action saves.
  fw::setFileCalls(nullptr);
  trigger.act(*app);
  EXPECT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_EQ(settingsFileContents(), SavedSettings);
  EXPECT_EQ(preferencesEntries(), std::vector<std::string>{Pref::FileName});
  EXPECT_EQ(fw::eventLoop().quitRequested(), trigger.quitsWhenSaved);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFails,
                         testing::Combine(testing::ValuesIn(saveFaults),
                                          testing::ValuesIn(saveTriggers)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).label) + "_" +
                                  std::get<0>(info.param).label;
                         });

}  // namespace
