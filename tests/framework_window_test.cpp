/*
 * Exercises fw::Window: construct() raises CreateControls and then Layout, and fw::Window::live
 * finds the window under its class name from CreateControls on until close(). An exception from
 * either event leaves construct() and leaves nothing live. RecordingWindow logs the events,
 * registers Timer1 and sets two properties, and it can throw in the event named by failIn. Further
 * tests cover looking controls up by name, applying settings, fw::castTo, and fw::weakDelegate,
 * which calls a method only while its target still exists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/framework/timer.h"
#include "platform/framework/window.h"
#include "test_support.h"

namespace {

// Records the events the framework raises while building it, and can fail in either.
class RecordingWindow : public fw::Window {
 public:
  // An empty failIn, the default, matches neither event name, so the build succeeds.
  explicit RecordingWindow(std::string className, std::string failIn = "")
      : fw::Window(std::move(className)), failIn_(std::move(failIn)) {}

  std::vector<std::string> events;
  bool liveDuringCreateControls = false;

 protected:
  void CreateControls() override {
    events.push_back("CreateControls");
    // Compares by address with this, which shows the window is already live while its controls are
    // made.
    liveDuringCreateControls = fw::Window::live(className()).get() == this;
    registerControl("Timer1", fw::newControl<fw::Timer>(*this));
    if (failIn_ == "CreateControls") throw fw::RuntimeException("CreateControls failed");
  }
  void Layout() override {
    events.push_back("Layout");
    // Visible false reads back later as 0 through toInt64.
    applyProperties({{"Width", 10}, {"Visible", false}});
    if (failIn_ == "Layout") throw fw::RuntimeException("Layout failed");
  }

 private:
  std::string failIn_;
};

class WindowTest : public testing_support::ProgramTest {};

TEST_F(WindowTest, BuildingRaisesCreateControlsThenLayoutAndMakesItLive) {
  EXPECT_EQ(fw::Window::live("Recording"), nullptr);
  auto window = std::make_shared<RecordingWindow>("Recording");
  window->construct();

  EXPECT_EQ(window->events, (std::vector<std::string>{"CreateControls", "Layout"}));
  EXPECT_TRUE(window->liveDuringCreateControls);
  EXPECT_EQ(fw::Window::live("Recording"), window);
  EXPECT_EQ(window->property("Width").toInt64(), 10);
  EXPECT_EQ(window->property("Visible").toInt64(), 0);
}

TEST_F(WindowTest, LiveWindowIsFoundByItsOwnClassNameOnly) {
  auto first = std::make_shared<RecordingWindow>("First");
  auto second = std::make_shared<RecordingWindow>("Second");
  first->construct();
  second->construct();

  EXPECT_EQ(fw::Window::live("First"), first);
  EXPECT_EQ(fw::Window::live("Second"), second);
  // Class names match case-sensitively.
  EXPECT_EQ(fw::Window::live("first"), nullptr);

  first->close();
  EXPECT_EQ(fw::Window::live("First"), nullptr);
  EXPECT_EQ(fw::Window::live("Second"), second);
}

TEST_F(WindowTest, ClosedWindowIsReleasedWhenNothingElseHoldsIt) {
  auto window = std::make_shared<RecordingWindow>("Recording");
  window->construct();
  // The weak pointer watches without owning; its expiry after close and reset shows that nothing
  // else kept the window.
  std::weak_ptr<RecordingWindow> watched = window;
  window->close();
  window.reset();
  EXPECT_TRUE(watched.expired());
}

class WindowBuildFailure : public WindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(WindowBuildFailure, PassesOnAndLeavesNoLiveWindow) {
  auto window = std::make_shared<RecordingWindow>("Recording", GetParam());
  EXPECT_THROW(window->construct(), fw::RuntimeException);
  // The window was live during CreateControls, yet a failure in either event leaves no live window
  // behind.
  EXPECT_EQ(fw::Window::live("Recording"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Events, WindowBuildFailure, testing::Values("CreateControls", "Layout"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(WindowTest, ControlsAreFoundByName) {
  auto window = std::make_shared<RecordingWindow>("Recording");
  window->construct();

  auto timer = window->control("Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->name(), "Timer1");
  EXPECT_EQ(timer->window(), window);
  // Control names also match case-sensitively, and an unregistered name gives null rather than
  // throwing.
  EXPECT_EQ(window->control("timer1"), nullptr);
  EXPECT_EQ(window->control("Timer2"), nullptr);
}

TEST_F(WindowTest, ControlNameIsRegisteredOnce) {
  auto window = std::make_shared<RecordingWindow>("Recording");
  window->construct();
  auto original = window->control("Timer1");

  // A second Timer1 and a null control each throw a different exception, and neither replaces the
  // original.
  EXPECT_THROW(window->registerControl("Timer1", fw::newControl<fw::Timer>(*window)),
               fw::RuntimeException);
  EXPECT_THROW(window->registerControl("Timer2", nullptr), fw::NilObjectException);
  EXPECT_EQ(window->control("Timer1"), original);
}

TEST_F(WindowTest, UnknownSettingRaisesNamingIt) {
  auto window = std::make_shared<RecordingWindow>("Recording");
  window->construct();
  try {
    // Title comes before the unknown Opacity and stays applied, and the error message quotes the
    // name it rejected.
    window->applyProperties({{"Title", "Kelvarin"}, {"Opacity", 1}});
    FAIL() << "no exception";
  } catch (const fw::RuntimeException& error) {
    EXPECT_NE(std::string(error.what()).find("\"Opacity\""), std::string::npos) << error.what();
  }
  EXPECT_EQ(window->property("Title").toText(), "Kelvarin");
  // Opacity was never stored, so reading it throws instead of giving a default.
  EXPECT_THROW(window->property("Opacity"), fw::KeyNotFoundException);
}

class Base {
 public:
  // The virtual destructor makes the hierarchy polymorphic, so the object's class can be checked
  // at run time.
  virtual ~Base() = default;
};
class Derived : public Base {};
class Other : public Base {};

TEST(CastTo, NilStaysNil) {
  // A null pointer comes back null rather than raising.
  EXPECT_EQ(fw::castTo<Derived>(std::shared_ptr<Base>(), "the object"), nullptr);
}

TEST(CastTo, ObjectOfTheClassPassesThrough) {
  std::shared_ptr<Base> object = std::make_shared<Derived>();
  EXPECT_EQ(fw::castTo<Derived>(object, "the object"), object);
}

TEST(CastTo, ObjectOfAnotherClassRaisesNamingIt) {
  std::shared_ptr<Base> object = std::make_shared<Other>();
  try {
    // The description argument is carried into the TypeMismatchException message.
    fw::castTo<Derived>(object, "the live window of class Window1.Window1");
    FAIL() << "no exception";
  } catch (const fw::TypeMismatchException& error) {
    EXPECT_NE(std::string(error.what()).find("the live window of class Window1.Window1"),
              std::string::npos);
  }
}

struct Target {
  void method(int& argument) { argument += 1; }
};

TEST(WeakDelegate, CallsTheMethodWhileTheTargetLives) {
  auto target = std::make_shared<Target>();
  auto delegate = fw::weakDelegate(target, &Target::method, "the test's Action");
  int argument = 41;
  // Through the delegate, 41 is passed by reference and comes back as 42.
  delegate(argument);
  EXPECT_EQ(argument, 42);
}

TEST(WeakDelegate, DoesNotKeepItsTargetAlive) {
  auto target = std::make_shared<Target>();
  std::weak_ptr<Target> watched = target;
  auto delegate = fw::weakDelegate(target, &Target::method, "the test's Action");
  // Dropping the only owner expires the watch, so the delegate holds no owning reference.
  target.reset();
  EXPECT_TRUE(watched.expired());
}

TEST(WeakDelegate, GoneTargetRaisesNilObjectNamingTheBinding) {
  auto target = std::make_shared<Target>();
  auto delegate = fw::weakDelegate(target, &Target::method, "the test's Action");
  target.reset();
  int argument = 0;
  try {
    // The message names the binding's description, and argument stays 0 because the method never
    // ran.
    delegate(argument);
    FAIL() << "no exception";
  } catch (const fw::NilObjectException& error) {
    EXPECT_NE(std::string(error.what()).find("the test's Action"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(argument, 0);
}

}  // namespace
