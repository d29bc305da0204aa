/*
 * Exercises fw::Timer inside a test program whose clock the fixture advances by hand. TickWindow
 * owns one Timer registered as "Ticker" whose Action raises a counter, and TimerTest builds a
 * fresh window for each test after the ProgramTest setup. Scripted rows apply period, mode and
 * enable steps in order and advance the clock, checking the tick count after every step, so each
 * row reads as a timeline. The remaining tests check what the shared timer scheduler reports as
 * its next deadline, how failing actions and a destroyed window are reported through
 * frontEnd.errors, and how a property list sets or rejects timer settings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/timer.h"
#include "platform/framework/window.h"
#include "test_support.h"

namespace {

using testing_support::PrintTo;

using std::chrono::milliseconds;

// A window whose timer control counts its ticks, bound the way the program binds its own.
class TickWindow : public fw::Window {
 public:
  TickWindow() : fw::Window("TickWindow") {}

  // Looks the control up by name, so it only works once CreateControls has registered "Ticker".
  std::shared_ptr<fw::Timer> ticker() { return fw::castTo<fw::Timer>(control("Ticker"), "Ticker"); }
  void Ticker_Action(fw::Timer&) { ++ticks; }

  int ticks = 0;

 protected:
  // The handler is bound through weakDelegate on a shared_ptr to this window, and shared_from_this
  // needs the window to already be owned by a shared_ptr.
  // GoneWindowRaisesNilObjectInsteadOfTicking shows the binding does not keep the window alive.
  void CreateControls() override {
    registerControl("Ticker", fw::newControl<fw::Timer>(*this));
    auto self = std::static_pointer_cast<TickWindow>(shared_from_this());
    ticker()->setActionHandler(
        fw::weakDelegate(self, &TickWindow::Ticker_Action, "Ticker's Action"));
  }
};

class TimerTest : public testing_support::ProgramTest {
 protected:
  // The window is created with make_shared before construct(), which gives shared_from_this the
  // owner it needs.
  void SetUp() override {
    ProgramTest::SetUp();
    window = std::make_shared<TickWindow>();
    window->construct();
  }

  std::shared_ptr<TickWindow> window;
};

// One scripted action: value is milliseconds for Advance and Period, a mode for Mode, and unused
// for Enable and Disable.
struct Step {
  enum Kind { Advance, Period, Mode, Enable, Disable } kind;
  std::int64_t value;
  int ticksAfter;  // the window's tick count once the step is done
};

Step advance(std::int64_t ms, int ticksAfter) { return {Step::Advance, ms, ticksAfter}; }
// Setting steps default ticksAfter to 0, which holds in every script because each such step comes
// before that script's first tick.
Step period(std::int64_t ms, int ticksAfter = 0) { return {Step::Period, ms, ticksAfter}; }
Step mode(std::int64_t value, int ticksAfter = 0) { return {Step::Mode, value, ticksAfter}; }
Step enable(int ticksAfter = 0) { return {Step::Enable, 0, ticksAfter}; }
Step disable(int ticksAfter = 0) { return {Step::Disable, 0, ticksAfter}; }

struct ScriptCase {
  const char* label;
  std::vector<Step> steps;
};

class TimerScript : public TimerTest, public testing::WithParamInterface<ScriptCase> {};

// Each step's tick count is checked as it happens, and the step index in the message locates the
// first wrong step.
TEST_P(TimerScript, TicksWhenDue) {
  auto timer = window->ticker();
  int number = 0;
  for (const Step& step : GetParam().steps) {
    switch (step.kind) {
      case Step::Advance:
        // Qualified to reach the fixture's clock advance rather than the free advance() that
        // builds a Step.
        TimerTest::advance(milliseconds(step.value));
        break;
      case Step::Period:
        timer->setPeriod(step.value);
        break;
      case Step::Mode:
        timer->setMode(step.value);
        break;
      case Step::Enable:
        timer->setEnabled(true);
        break;
      case Step::Disable:
        timer->setEnabled(false);
        break;
    }
    EXPECT_EQ(window->ticks, step.ticksAfter) << "after step " << number;
    ++number;
  }
}

// In repeats_at_its_period the timer is enabled at t=0 with period 500: no tick at 499, one at
// 500, still one at 999, two at 1000 and three at 1500. In shorter_period_restarts_the_interval
// the period becomes 300 at t=600, so the first tick comes at 900, not at 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerScript,
    testing::Values(
        ScriptCase{"repeats_at_its_period",
                   {period(500), enable(), advance(499, 0), advance(1, 1), advance(499, 1),
                    advance(1, 2), advance(500, 3)}},
        ScriptCase{"shorter_period_restarts_the_interval",
                   {period(1000), enable(), advance(600, 0), period(300), advance(299, 0),
                    advance(1, 1), advance(300, 2)}},
        // Without the restart the tick would come 100 ms after the new period was set.
        ScriptCase{"same_period_restarts_the_interval",
                   {period(1000), enable(), advance(900, 0), period(1000), advance(999, 0),
                    advance(1, 1)}},
        ScriptCase{"longer_period_restarts_the_interval",
                   {period(1000), enable(), advance(900, 0), period(2000), advance(1999, 0),
                    advance(1, 1)}},
        ScriptCase{"new_timer_is_off", {period(100), advance(10000, 0)}},
        ScriptCase{"disabled_never_fires",
                   {period(100), enable(), advance(50, 0), disable(), advance(10000, 0)}},
        ScriptCase{"period_change_while_disabled_starts_nothing",
                   {period(100), period(50), advance(10000, 0)}},
        ScriptCase{"enabling_again_starts_a_fresh_interval",
                   {period(100), enable(), advance(60, 0), disable(), advance(30, 0), enable(),
                    advance(99, 0), advance(1, 1)}},
        ScriptCase{"mode_off_never_fires",
                   {mode(fw::Timer::Off), period(100), enable(), advance(10000, 0)}},
        ScriptCase{"single_fires_once",
                   {mode(fw::Timer::Single), period(100), enable(), advance(100, 1),
                    advance(100, 1), advance(10000, 1)}},
        // Late ticks are not caught up: a stalled loop gives one tick, then a full period.
        ScriptCase{"stall_gives_one_tick_not_a_burst",
                   {period(100), enable(), advance(1000, 1), advance(99, 1), advance(1, 2)}}),
    testing_support::labelName);

// Defaults: Multiple mode, disabled.
TEST_F(TimerTest, ANewTimerRepeatsAndIsOff) {
  auto timer = window->ticker();
  EXPECT_EQ(timer->mode(), fw::Timer::Multiple);
  EXPECT_FALSE(timer->enabled());
}

// The test's own shared_ptr keeps the timer alive after the window goes. When it fires, the broken
// delegate is reported once through frontEnd.errors as NilObjectException with the "Ticker's
// Action" label, and calling fire() directly throws that exception.
TEST_F(TimerTest, GoneWindowRaisesNilObjectInsteadOfTicking) {
  auto timer = window->ticker();  // the scheduler alone would not keep it
  timer->setPeriod(100);
  timer->setEnabled(true);
  window->close();
  window.reset();

  advance(milliseconds(100));

  ASSERT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_NE(frontEnd.errors[0].find("NilObjectException"), std::string::npos) << frontEnd.errors[0];
  EXPECT_NE(frontEnd.errors[0].find("Ticker's Action"), std::string::npos) << frontEnd.errors[0];
  EXPECT_THROW(timer->fire(), fw::NilObjectException);
}

// Only a weak_ptr is held, so the timer must be destroyed with its window; the scheduler then has
// no deadline, and advancing time reports nothing.
TEST_F(TimerTest, TimerGoesWithItsWindow) {
  std::weak_ptr<fw::Timer> timer = window->ticker();
  timer.lock()->setEnabled(true);
  window->close();
  window.reset();

  EXPECT_TRUE(timer.expired());
  fw::Timer::Clock::time_point deadline;
  EXPECT_FALSE(fw::timerScheduler().nextDeadline(deadline));
  advance(milliseconds(5000));
  EXPECT_TRUE(frontEnd.errors.empty());
}

// A throwing action does not stop the timer or the other timers: over two periods the ticker fires
// twice and the failing timer reports twice. The message gives the control name, the event, the
// exception type and its text.
TEST_F(TimerTest, FailingActionIsReportedAndTheOtherTimersStillFire) {
  auto failing = fw::newControl<fw::Timer>(*window);
  window->registerControl("Failing", failing);
  failing->setActionHandler([](fw::Timer&) { throw fw::IOException("cannot write the settings"); });
  failing->setPeriod(100);
  failing->setEnabled(true);
  auto ticker = window->ticker();
  ticker->setPeriod(100);
  ticker->setEnabled(true);

  advance(milliseconds(100));
  advance(milliseconds(100));

  EXPECT_EQ(window->ticks, 2);
  ASSERT_EQ(frontEnd.errors.size(), 2u);
  EXPECT_EQ(frontEnd.errors[0], "timer \"Failing\" Action: IOException: cannot write the settings");
}

// Both timers are due at 100 ms; the count stays 0 only if First's action runs first and the
// now-disabled Ticker is skipped in that same pass.
TEST_F(TimerTest, ActionThatStopsALaterDueTimerKeepsItFromFiring) {
  auto ticker = window->ticker();
  auto first = fw::newControl<fw::Timer>(*window);
  window->registerControl("First", first);
  first->setActionHandler([ticker](fw::Timer&) { ticker->setEnabled(false); });
  first->setPeriod(100);
  first->setEnabled(true);
  ticker->setPeriod(100);
  ticker->setEnabled(true);

  advance(milliseconds(100));

  EXPECT_EQ(window->ticks, 0);
}

// With no time advanced, each deadline is now plus its period; nextDeadline returns the earliest
// running one and false once none run.
TEST_F(TimerTest, NextDeadlineIsTheEarliestRunningTimer) {
  auto slow = window->ticker();
  slow->setPeriod(300);
  slow->setEnabled(true);
  auto fast = fw::newControl<fw::Timer>(*window);
  window->registerControl("Fast", fast);
  fast->setPeriod(100);
  fast->setEnabled(true);
  fw::Timer::Clock::time_point deadline;

  ASSERT_TRUE(fw::timerScheduler().nextDeadline(deadline));
  EXPECT_EQ(deadline, clock.now() + milliseconds(100));

  fast->setEnabled(false);
  ASSERT_TRUE(fw::timerScheduler().nextDeadline(deadline));
  EXPECT_EQ(deadline, clock.now() + milliseconds(300));

  slow->setEnabled(false);
  EXPECT_FALSE(fw::timerScheduler().nextDeadline(deadline));
}

// applyProperties takes name and value pairs; the tick at exactly 250 ms shows Single mode and the
// period took effect together.
TEST_F(TimerTest, PropertyListSetsModePeriodAndSwitch) {
  auto timer = window->ticker();
  timer->applyProperties({{"Mode", fw::Timer::Single}, {"Period", 250}, {"Enabled", true}});

  EXPECT_EQ(timer->mode(), fw::Timer::Single);
  EXPECT_EQ(timer->period(), 250);
  EXPECT_TRUE(timer->enabled());
  advance(milliseconds(250));
  EXPECT_EQ(window->ticks, 1);
}

struct BadPropertyCase {
  const char* label;
  fw::PropertyList properties;
  // A substring the exception message must contain.
  const char* named;  // what the message must name
};

class TimerBadProperty : public TimerTest, public testing::WithParamInterface<BadPropertyCase> {};

// After a rejected list the timer still has its defaults, Multiple and 1000 ms, so a bad entry
// changes nothing.
TEST_P(TimerBadProperty, RaisesAndNamesIt) {
  auto timer = window->ticker();
  try {
    timer->applyProperties(GetParam().properties);
    FAIL() << "no exception";
  } catch (const fw::RuntimeException& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().named), std::string::npos) << error.what();
  }
  EXPECT_EQ(timer->mode(), fw::Timer::Multiple);
  EXPECT_EQ(timer->period(), 1000);
}

// Modes 3 and -1 and periods 0 and -20 are rejected with the value in the message; a text period
// and an unknown name are rejected with the offending text quoted.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerBadProperty,
    testing::Values(BadPropertyCase{"mode_above_two", {{"Mode", 3}}, "mode 3"},
                    BadPropertyCase{"negative_mode", {{"Mode", -1}}, "mode -1"},
                    BadPropertyCase{"zero_period", {{"Period", 0}}, "period 0"},
                    BadPropertyCase{"negative_period", {{"Period", -20}}, "period -20"},
                    BadPropertyCase{"period_not_a_number", {{"Period", "fast"}}, "\"fast\""},
                    BadPropertyCase{"unknown_property", {{"Interval", 100}}, "\"Interval\""}),
    testing_support::labelName);

}  // namespace
