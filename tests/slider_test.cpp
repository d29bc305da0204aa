/*
 * Drives the refresh slider and checks what each move ties together: the label's "N mS" text, the
 * period of the hidden window's refresh timer, and the settings file, which every action saves.
 * Moves go either through MemoryFrontEnd, as a user's would, or straight to Event_Action. SetUp
 * builds a label and a 500 to 5000 slider at 1000, and stores StoredSettings on disk. The failing
 * cases cover a missing label, which raises before anything changes, and a failing save, which
 * still leaves the new label and period in place.
 */
#include "app/my_ns_slider_kit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/pref.h"
#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/runtime.h"
#include "platform/framework/window.h"
#include "sampler/window1.h"
#include "test_support.h"

namespace {

using testing_support::FailingFileCalls;
using testing_support::PrintTo;
using testing_support::SavedSettings;
using testing_support::StoredSettings;

// The slider as the Open handler sets it up: 500 to 5000, at 1000, its label reading "1000 mS".
class SliderTest : public testing_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    label->text("1000 mS");
    slider->mylabel = label;
    slider->maxValue(5000);
    slider->minValue(500);
    slider->intValue(1000);
    writeSettingsFile(StoredSettings);
    // As Open leaves them: the settings were read.
    Pref::Settings = "kept";
    Pref::Loaded = true;
  }

  // The refresh timer, or nothing while there is no hidden window.
  static std::shared_ptr<fw::Timer> liveTimer() {
    // Looks the window up without making one, so a test can tell whether a move created it; the
    // cast yields null for a window of another class.
    auto window = std::dynamic_pointer_cast<Window1>(fw::Window::live(Window1::ClassName));
    return window != nullptr ? window->Timer1() : nullptr;
  }

  // Goes through the front end as a user's move does, so a raised exception lands in
  // frontEnd.errors instead of propagating, unlike a direct call to Event_Action.
  void move(std::int64_t value) { MemoryFrontEnd::moveSlider(*slider, value); }

  std::shared_ptr<NSTextViewKit> label = std::make_shared<NSTextViewKit>(120, 0, 140, 20);
  std::shared_ptr<MyNSSliderKit> slider = std::make_shared<MyNSSliderKit>(20, 0, 80, 20);
};

struct Move {
  const char* label;
  std::int64_t to;
  std::int64_t shown;  // where the slider stands afterwards
};

TEST_F(SliderTest, LabelAndPeriodAgreeAfterEveryMoveAndEachMoveSaves) {
  const std::vector<Move> moves = {
      {"a little up", 1100, 1100},     {"lower end", 500, 500},
      {"upper end", 5000, 5000},       {"the start value", 1000, 1000},
      {"below the range", 100, 500},   {"above the range", 99999, 5000},
      {"upper end again", 5000, 5000}, {"an odd value", 4321, 4321},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.label);
    // Spoils the file before each move, so matching SavedSettings afterwards proves that this move
    // saved, not an earlier one.
    writeSettingsFile("stale\n");

    move(m.to);

    // Asserted first, since the period check below dereferences the timer.
    ASSERT_NE(liveTimer(), nullptr);
    // A move to 100 ends at 500 and one to 99999 ends at 5000: the slider keeps its range, and
    // label and period follow the clamped value, not the requested one.
    EXPECT_EQ(slider->intValue(), m.shown);
    EXPECT_EQ(label->text(), std::to_string(m.shown) + " mS");
    EXPECT_EQ(liveTimer()->period(), m.shown);
    EXPECT_EQ(settingsFileContents(), SavedSettings);
  }
  EXPECT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
}

TEST_F(SliderTest, TheSameValueAgainRewritesLabelAndPeriodAndSaves) {
  move(1500);
  // Scribbles over label and period so that only a rewrite by the repeated move can restore them.
  label->text("scribbled");
  liveTimer()->setPeriod(777);
  writeSettingsFile("stale\n");

  move(1500);

  EXPECT_EQ(label->text(), "1500 mS");
  EXPECT_EQ(liveTimer()->period(), 1500);
  EXPECT_EQ(settingsFileContents(), SavedSettings);
}

TEST_F(SliderTest, WithoutALabelRaisesBeforeAnythingChanges) {
  // Made before the action so there is a timer to check; 2000 is the period it has before any
  // move.
  auto timer = Window1::instance()->Timer1();
  slider->mylabel = nullptr;
  slider->intValue(3000);

  EXPECT_THROW(slider->Event_Action(), fw::NilObjectException);

  EXPECT_EQ(label->text(), "1000 mS");
  EXPECT_EQ(timer->period(), 2000);
  EXPECT_EQ(settingsFileContents(), StoredSettings);
}

// Moved by the user, the failure is reported naming the slider, as menu items are named.
TEST_F(SliderTest, AFailingMoveIsReportedAsTheSlidersAction) {
  slider->mylabel = nullptr;

  MemoryFrontEnd::moveSlider(*slider, 3000);

  EXPECT_EQ(frontEnd.errors,
            std::vector<std::string>{
                "slider Action: NilObjectException: the refresh slider has no label"});
}

TEST_F(SliderTest, WithoutALabelMakesNoWindow) {
  slider->mylabel = nullptr;

  EXPECT_THROW(slider->Event_Action(), fw::NilObjectException);

  EXPECT_EQ(fw::Window::live(Window1::ClassName), nullptr);
}

struct WindowCase {
  const char* label;
  bool windowBefore;
  bool enabledBefore;
};

TEST_F(SliderTest, MakesTheWindowOnDemandAndLeavesTheTimerSwitchAlone) {
  const std::vector<WindowCase> cases = {
      {"no window yet: made with its timer, which stays off", false, false},
      {"a window with a running timer: it keeps running", true, true},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops any window the previous case made, so the first case really starts without one.
    fw::runtime::reset();
    // instance() makes the window, and its timer is switched on so the move can be shown to leave
    // it running.
    if (c.windowBefore) Window1::instance()->Timer1()->setEnabled(c.enabledBefore);
    ASSERT_EQ(liveTimer() != nullptr, c.windowBefore);

    move(2200);

    ASSERT_NE(liveTimer(), nullptr);
    EXPECT_EQ(liveTimer()->period(), 2200);
    EXPECT_EQ(liveTimer()->enabled(), c.enabledBefore);
    EXPECT_EQ(label->text(), "2200 mS");
  }
}

// How saving the settings goes wrong.
enum class SaveFault { RenameFails, NoPreferencesFolder };

struct FailedSaveCase {
  const char* label;
  SaveFault fault;
  const char* raised;  // the exception's class name
};

class SliderFailedSave : public SliderTest, public testing::WithParamInterface<FailedSaveCase> {};

TEST_P(SliderFailedSave, LeavesTheNewLabelAndPeriodInPlace) {
  // Built in every case but installed only for the rename fault; ENOSPC is the error the rename
  // then reports.
  FailingFileCalls renameFails(FailingFileCalls::Call::Rename, ENOSPC);
  if (GetParam().fault == SaveFault::RenameFails) fw::setFileCalls(&renameFails);
  // With neither variable set, no settings folder can be found.
  if (GetParam().fault == SaveFault::NoPreferencesFolder) {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
  }
  slider->intValue(2400);

  try {
    slider->Event_Action();
    ADD_FAILURE() << "the action did not raise";
  } catch (const fw::RuntimeException& error) {
    EXPECT_STREQ(error.className(), GetParam().raised);
  }
  // Restored before the file is read below, so the check uses the ordinary file calls.
  fw::setFileCalls(nullptr);

  EXPECT_EQ(label->text(), "2400 mS");
  ASSERT_NE(liveTimer(), nullptr);
  EXPECT_EQ(liveTimer()->period(), 2400);
  // The save failed after label and period were set, so the file still holds what SetUp wrote.
  EXPECT_EQ(settingsFileContents(), StoredSettings);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SliderFailedSave,
    testing::Values(FailedSaveCase{"rename_fails", SaveFault::RenameFails, "IOException"},
                    FailedSaveCase{"no_preferences_folder", SaveFault::NoPreferencesFolder,
                                   "NilObjectException"}),
    testing_support::labelName);

}  // namespace
