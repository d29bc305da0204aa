/*
 * Tests Kelvarin's start-up path through the fixture's runKelvarin, which takes an optional
 * menu-bar builder and returns the program's exit status. inspectOnceRunning arms a timer that
 * fires on the event loop's first round, so a test can inspect the running application once and
 * then end the loop by a quit call or a signal. The tests expect App() to be null while the menu
 * bar is built, the same object while running, and released after finalisation. They also expect
 * the menu bar to be built once, an Open stopped at the system check to leave the initial values,
 * and a throwing build to end start-up with status 1 and one error report.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kelvarin.h"
#include "app/menu.h"
#include "app/my_cocoa_menu_item.h"
#include "app/my_ns_slider_kit.h"
#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/runtime.h"
#include "platform/framework/timer.h"
#include "platform/kit/kit_display.h"
#include "platform/kit/small_kits.h"
#include "test_support.h"
#include "kelvarin_inspector.h"

// Kelvarin befriends it so tests can read its non-public properties.
namespace {

using testing_support::PrintTo;
using testing_support::Reading;

// Lists every property Open would fill in; two of them are reached through KelvarinInspector. It
// is also used after an Open that ended early, to show that Open set none of them.
void expectInitialValues(const Kelvarin& app) {
  EXPECT_EQ(KelvarinInspector::m(app), nullptr);
  EXPECT_EQ(app.s, nullptr);
  EXPECT_EQ(KelvarinInspector::DisplayMenu(app), nullptr);
  EXPECT_EQ(app.QuitMenu, nullptr);
  EXPECT_EQ(app.myslider, nullptr);
  EXPECT_EQ(app.myview, nullptr);
  EXPECT_EQ(app.mylabel, nullptr);
  EXPECT_EQ(app.gpu_count, 0);
  EXPECT_EQ(app.maxGPUvalues, nullptr);
  EXPECT_EQ(app.maxTemp, 0);
  EXPECT_EQ(app.maxGPUCLK, 0);
  EXPECT_EQ(app.gputemp, 0);
  EXPECT_EQ(app.gpuclk, 0);
  EXPECT_EQ(app.Enc_load, "");
  EXPECT_EQ(app.dec_load, "");
}

class StartupTest : public testing_support::ProgramTest {
 protected:
  // Makes a timer that is due as the event loop starts, so the loop's first round runs inspect
  // (after Open) and then ends it with quit().
  void inspectOnceRunning(
      std::function<void()> inspect, std::function<void()> quit = [] { fw::runtime::quit(0); }) {
    // The timer is kept in firstRound, and firstRoundRuns counts how often its body ran, so a test
    // can tell whether the event loop was ever reached.
    firstRound = timerDueAtStart([this, inspect, quit] {
      ++firstRoundRuns;
      inspect();
      quit();
    });
  }

  std::shared_ptr<fw::Timer> firstRound;
  // Stays 0 when start-up ends before the loop, as every menu-bar failure case expects.
  int firstRoundRuns = 0;
};

TEST_F(StartupTest, NewApplicationObjectHoldsTheInitialValues) {
  auto app = std::make_shared<Kelvarin>();
  expectInitialValues(*app);
}

// App() is called once while the menus are built, before registration, and then three times from
// the loop, including once through RequiredApp; all three loop calls must give one and the same
// non-null object.
TEST_F(StartupTest, AppIsNilBeforeRegistrationAndTheSameObjectAfter) {
  std::vector<std::shared_ptr<Kelvarin>> whileBuilding;
  std::vector<std::shared_ptr<Kelvarin>> running;
  inspectOnceRunning([&] {
    running.push_back(App());
    running.push_back(App());
    running.push_back(RequiredApp());
  });

  // The lambda replaces the default builder and must return the bar to install; here it returns
  // the default bar, so only the App() call is added.
  int status = runKelvarin([&] {
    whileBuilding.push_back(App());
    return Menu::instance();
  });

  EXPECT_EQ(status, 0);
  ASSERT_EQ(whileBuilding.size(), 1u);
  EXPECT_EQ(whileBuilding[0], nullptr);
  ASSERT_EQ(running.size(), 3u);
  ASSERT_NE(running[0], nullptr);
  EXPECT_EQ(running[1], running[0]);
  EXPECT_EQ(running[2], running[0]);
}

// No run here: with nothing registered, App() gives null and RequiredApp throws; once a plain
// fw::Application is registered, both throw a type mismatch rather than returning it.
TEST_F(StartupTest, AppRaisesForAnotherClassAndRequiredAppForNil) {
  EXPECT_EQ(App(), nullptr);
  EXPECT_THROW(RequiredApp(), fw::NilObjectException);
  fw::runtime::registerApplication(std::make_shared<fw::Application>());
  EXPECT_THROW(App(), fw::TypeMismatchException);
  EXPECT_THROW(RequiredApp(), fw::TypeMismatchException);
}

TEST_F(StartupTest, MenuBarIsBuiltOnceAfterThePlatformIsReadyAndBeforeRegistration) {
  int builds = 0;
  bool readyWhenBuilt = false;
  std::shared_ptr<fw::MenuBar> built;
  std::shared_ptr<fw::MenuBar> installed;
  inspectOnceRunning([&] { installed = RequiredApp()->menuBar(); });

  int status = runKelvarin([&] {
    ++builds;
    // True only if all four held at the single build: high resolution set, built-in types ready,
    // the kit bound, and no application registered yet.
    readyWhenBuilt = fw::runtime::highResolution() && fw::runtime::builtInTypesReady() &&
                     kit::bound() && fw::runtime::application() == nullptr;
    built = Menu::instance();
    return built;
  });

  EXPECT_EQ(status, 0);
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(readyWhenBuilt);
  EXPECT_EQ(installed, built);
}

TEST_F(StartupTest, InstalledMenuBarHoldsTwoEmptyUntitledMenus) {
  std::shared_ptr<fw::MenuBar> installed;
  inspectOnceRunning([&] { installed = RequiredApp()->menuBar(); });

  ASSERT_EQ(runKelvarin(), 0);

  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed, Menu::instance());
  // Exactly these two menus, in this order, each with no text, no shortcut and no items.
  const std::vector<std::string> names = {"UntitledMenu3", "UntitledMenu4"};
  ASSERT_EQ(installed->children().size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const fw::MenuItem& menu = *installed->children()[i];
    EXPECT_EQ(menu.name(), names[i]);
    EXPECT_EQ(menu.text(), "");
    EXPECT_TRUE(menu.visible());
    EXPECT_FALSE(menu.autoEnable());
    EXPECT_EQ(menu.keyboardShortcut(), "");
    EXPECT_TRUE(menu.children().empty());
  }
}

// A second instance() call returns the cached bar and appends nothing, so it still has two menus.
// forgetInstance drops the cache, and the next call builds a new bar with two menus again.
TEST_F(StartupTest, MenuAccessorBuildsOnceAndAppendsNothingMore) {
  auto first = Menu::instance();
  auto second = Menu::instance();
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->children().size(), 2u);

  Menu::forgetInstance();
  auto fresh = Menu::instance();
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh->children().size(), 2u);
}

TEST_F(StartupTest, VersionDataIsStored) {
  fw::VersionData version;
  std::string versionText;
  inspectOnceRunning([&] {
    version = RequiredApp()->version();
    versionText = RequiredApp()->versionText();
  });

  ASSERT_EQ(runKelvarin(), 0);

  // Major 0, minor 8 and bug 5 are expected to appear as the short text "0.85", with the long
  // version and the package info left empty.
  EXPECT_EQ(version.major, 0);
  EXPECT_EQ(version.minor, 8);
  EXPECT_EQ(version.bug, 5);
  EXPECT_EQ(version.nonRelease, 0);
  EXPECT_EQ(version.stageCode, 0);
  EXPECT_EQ(version.longVersion, "");
  EXPECT_EQ(version.shortVersion, "0.85");
  EXPECT_EQ(version.packageInfo, "");
  EXPECT_EQ(versionText, "0.85");
}

TEST_F(StartupTest, OpenEndingAtTheSystemCheckLeavesTheInitialValues) {
  // With popovers unavailable, Open stops at the system check: one update message, no error, and
  // every property still at its initial value when the loop runs.
  NSPopoverKit::setAvailable(false);
  source->set(0, Reading{}.dictionary());
  bool inspected = false;
  inspectOnceRunning([&] {
    inspected = true;
    expectInitialValues(*RequiredApp());
  });

  EXPECT_EQ(runKelvarin(), 0);
  EXPECT_TRUE(inspected);
  EXPECT_EQ(frontEnd.messages, std::vector<std::string>{"Please update to Mac OS X 10.7 (Lion)"});
  EXPECT_TRUE(frontEnd.errors.empty());
}

// label names the generated test via labelName, raise throws inside the menu build, and report is
// the single error line expected from that throw.
struct MenuBarFailureCase {
  const char* label;
  std::function<void()> raise;
  const char* report;
};

class StartupMenuBarFailure : public StartupTest,
                              public testing::WithParamInterface<MenuBarFailureCase> {};

// Start-up ends: no registration, no Open, no loop; the routine reports it and the status is 1.
TEST_P(StartupMenuBarFailure, EndsStartUpWithStatusOne) {
  source->set(0, Reading{}.dictionary());
  inspectOnceRunning([] {});
  std::vector<std::shared_ptr<fw::Application>> registeredWhileBuilding;

  int status = runKelvarin([&]() -> std::shared_ptr<fw::MenuBar> {
    // Records what was registered when the builder ran, which must be nothing, before the throw.
    registeredWhileBuilding.push_back(fw::runtime::application());
    GetParam().raise();
    return Menu::instance();
  });

  EXPECT_EQ(status, 1);
  EXPECT_EQ(registeredWhileBuilding, std::vector<std::shared_ptr<fw::Application>>{nullptr});
  // An untouched source and no status item added both mean Open never ran.
  EXPECT_TRUE(source->asked().empty()) << "Open ran";
  EXPECT_EQ(frontEnd.statusItemsAdded, 0) << "Open ran";
  EXPECT_EQ(firstRoundRuns, 0) << "the event loop ran";
  EXPECT_EQ(frontEnd.errors, std::vector<std::string>{GetParam().report});
  EXPECT_EQ(App(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartupMenuBarFailure,
    testing::Values(
        MenuBarFailureCase{"framework_exception",
                           [] { throw fw::NilObjectException("cannot append a nil menu item"); },
                           "start-up: NilObjectException: cannot append a nil menu item"},
        MenuBarFailureCase{"out_of_memory", [] { throw std::bad_alloc(); },
                           "start-up: exception: std::bad_alloc"}),
    testing_support::labelName);

// quit ends the first loop round, and status is the exit status expected for it: quit(7) gives 7,
// while each of the three signals gives 0.
struct QuitCase {
  const char* label;
  std::function<void()> quit;
  int status;
};

class StartupQuit : public StartupTest, public testing::WithParamInterface<QuitCase> {};

// However the run ends, Close runs (the status item leaves the bar) and the status is the quit's.
TEST_P(StartupQuit, ExitsWithTheQuitStatusAfterClose) {
  source->set(0, Reading{}.dictionary());
  inspectOnceRunning([] {}, GetParam().quit);

  EXPECT_EQ(runKelvarin(), GetParam().status);
  EXPECT_EQ(firstRoundRuns, 1);
  EXPECT_EQ(frontEnd.statusItemsAdded, 1);
  EXPECT_EQ(frontEnd.statusItemsRemoved, 1);
  // The streamed message is built only when the expectation fails, so front() is read only when
  // errors is non-empty.
  EXPECT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  EXPECT_EQ(App(), nullptr) << "finalisation keeps the application object";
}

INSTANTIATE_TEST_SUITE_P(Ways, StartupQuit,
                         testing::Values(QuitCase{"quit_zero", [] { fw::runtime::quit(0); }, 0},
                                         QuitCase{"quit_with_a_code", [] { fw::runtime::quit(7); },
                                                  7},
                                         QuitCase{"sigterm", [] { std::raise(SIGTERM); }, 0},
                                         QuitCase{"sigint", [] { std::raise(SIGINT); }, 0},
                                         QuitCase{"sighup", [] { std::raise(SIGHUP); }, 0}),
                         testing_support::labelName);

// A weak_ptr watches the object without owning it; expired() after the run means no owner of the
// application object is left.
TEST_F(StartupTest, FinalisationReleasesTheApplicationObject) {
  std::weak_ptr<Kelvarin> watched;
  source->set(0, Reading{}.dictionary());
  inspectOnceRunning([&] { watched = App(); });

  ASSERT_EQ(runKelvarin(), 0);
  EXPECT_TRUE(watched.expired());
}

}  // namespace
