#include "app/my_cocoa_menu_item.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "app/kelvarin.h"
#include "app/pref.h"
#include "labelled_case.h"
#include "platform/framework/event_loop.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/runtime.h"
#include "test_support.h"

namespace {

using testing_support::FailingFileCalls;
using testing_support::PrintTo;
using testing_support::SavedSettings;
using testing_support::StoredSettings;

constexpr const char* PeakTitle = "Max Temp: 70  Max CLK: 900";
constexpr const char* StatusTitle = "status title";

// How saving the settings goes wrong, if it does.
enum class SaveFault { None, RenameFails, NoPreferencesFolder };

// What choosing an item leads to. Quit quits even when its save fails: the Close handler saves
// again on the way out and reports that failure.
enum class Outcome { Nothing, PeaksReset, SavedAndQuit, QuitUnsaved };

struct MenuCase {
  const char* label;
  std::int64_t id;
  SaveFault fault;
  Outcome outcome;
};

class MenuItemTest : public testing_support::ApplicationTest {
 protected:
  void SetUp() override {
    ApplicationTest::SetUp();
    app->maxTemp = 70;
    app->maxGPUCLK = 900;
    app->s = std::make_shared<NSStatusItemKit>();
    app->s->Title(StatusTitle);
    item->CreateMenuItem(PeakTitle, "");
    writeSettingsFile(StoredSettings);
    Pref::Settings = "kept";
    Pref::Loaded = true;
    frontEnd.statusTitles.clear();
  }

  std::shared_ptr<MyCocoamenuitem> item = std::make_shared<MyCocoamenuitem>("", "");
  testing_support::FailingFileCalls renameFails{FailingFileCalls::Call::Rename, ENOSPC};

  void inject(SaveFault fault) {
    if (fault == SaveFault::RenameFails) fw::setFileCalls(&renameFails);
    if (fault == SaveFault::NoPreferencesFolder) {
      ::unsetenv("XDG_CONFIG_HOME");
      ::unsetenv("HOME");
    }
  }
};

class MenuItemAction : public MenuItemTest, public testing::WithParamInterface<MenuCase> {};

TEST_P(MenuItemAction, DoesWhatItsCodeSaysAndNothingElse) {
  const MenuCase& c = GetParam();
  item->ID = c.id;
  inject(c.fault);

  MemoryFrontEnd::choose(*item);
  fw::setFileCalls(nullptr);

  const bool reset = c.outcome == Outcome::PeaksReset;
  const bool saved = c.outcome == Outcome::SavedAndQuit;
  const bool quits = saved || c.outcome == Outcome::QuitUnsaved;
  EXPECT_EQ(app->maxGPUCLK, reset ? 0 : 900);
  EXPECT_EQ(app->maxTemp, reset ? 0 : 70);
  // No title is rewritten: the peak-values item keeps the old peaks until a tick raises one.
  EXPECT_EQ(item->Title(), PeakTitle);
  EXPECT_EQ(app->s->Title(), StatusTitle);
  EXPECT_TRUE(frontEnd.menuItemTitles.empty());
  EXPECT_TRUE(frontEnd.statusTitles.empty());
  EXPECT_EQ(settingsFileContents(), saved ? SavedSettings : StoredSettings);
  EXPECT_EQ(item->ID, c.id);

  // Nothing is reported: a failed save of Quit's is left to the Close handler's.
  EXPECT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();

  ASSERT_EQ(fw::eventLoop().quitRequested(), quits);
  if (quits) {
    // Running the loop with the quit already asked for gives the requested exit code at once.
    fw::runtime::registerApplication(std::make_shared<fw::Application>());
    EXPECT_EQ(fw::runtime::run(), 0);
  }
}

constexpr std::int64_t Bit32 = std::int64_t{1} << 32;

using enum SaveFault;
using enum Outcome;

INSTANTIATE_TEST_SUITE_P(
    Codes, MenuItemAction,
    testing::Values(
        MenuCase{"peak_values_2_resets_both_peaks", 2, None, PeaksReset},
        MenuCase{"quit_1_saves_then_quits_with_0", 1, None, SavedAndQuit},
        MenuCase{"quit_1_when_the_save_raises_quits_all_the_same", 1, RenameFails, QuitUnsaved},
        MenuCase{"quit_1_without_a_preferences_folder_quits_all_the_same", 1,
                 NoPreferencesFolder, QuitUnsaved},
        MenuCase{"slider_item_10_does_nothing", 10, None, Nothing},
        MenuCase{"never_set_0_does_nothing", 0, None, Nothing},
        MenuCase{"other_3_does_nothing", 3, None, Nothing},
        MenuCase{"negative_does_nothing", -1, None, Nothing},
        MenuCase{"largest_does_nothing", std::numeric_limits<std::int64_t>::max(), None, Nothing},
        // The whole 64-bit code is compared: these are 2 and 1 only in their low 32 bits.
        MenuCase{"high_bits_over_2_do_nothing", Bit32 + 2, None, Nothing},
        MenuCase{"high_bits_over_1_do_nothing", Bit32 + 1, None, Nothing}),
    testing_support::labelName);

TEST_F(MenuItemTest, PeakResetWithoutAnApplicationObjectRaises) {
  fw::runtime::reset();
  item->ID = 2;

  EXPECT_THROW(item->Event_Action(), fw::NilObjectException);
  EXPECT_FALSE(fw::eventLoop().quitRequested());
}

}  // namespace
