/*
 * Tests Window1's accessor and its Timer1 against the fixture's manual clock. instance() keeps
 * returning one live window registered under Window1's class name until that window closes. The
 * timer it owns starts disabled, repeats every 2000 ms, and runs one tick each time it fires. A
 * timer whose window has been released raises NilObjectException when fired directly, and reports
 * it when run by the event loop. Window1Ticks enables the timer and counts ticks as queries to the
 * statistics source.
 */
#include "sampler/window1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "platform/framework/exceptions.h"
#include "test_support.h"

namespace {

using std::chrono::milliseconds;

// An application a tick can run against: one GPU, a status item and the peak-values item.
class Window1Test : public testing_support::ApplicationTest {
 protected:
  // Gives the application just what a tick needs to complete, so that failures come only from what
  // each test changes.
  void SetUp() override {
    ApplicationTest::SetUp();
    app->gpu_count = 1;
    app->s = std::make_shared<NSStatusItemKit>();
    app->maxGPUvalues = std::make_shared<MyCocoamenuitem>("", "");
    source->set(0, testing_support::Reading{}.dictionary());
  }
};

TEST_F(Window1Test, AccessorGivesOneWindowWithOneIdleTimer) {
  auto first = Window1::instance();
  auto timer = first->Timer1();
  auto second = Window1::instance();

  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  // The window is also the live one registered under Window1::ClassName.
  EXPECT_EQ(fw::Window::live(Window1::ClassName), first);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(second->Timer1(), timer);
  EXPECT_EQ(timer->name(), "Timer1");
  EXPECT_EQ(timer->window(), first);
  EXPECT_EQ(timer->mode(), fw::Timer::Multiple);
  EXPECT_EQ(timer->period(), 2000);
  EXPECT_FALSE(timer->enabled());
  // Visible reads as integer 0.
  EXPECT_EQ(first->property("Visible").toInt64(), 0) << "the window is never shown";
}

TEST_F(Window1Test, IdleTimerRunsNoTick) {
  Window1::instance();

  // Five periods pass, yet a disabled timer queries nothing.
  advance(milliseconds(10000));

  EXPECT_TRUE(source->asked().empty());
}

TEST_F(Window1Test, FiringTheTimerRunsTheTick) {
  Window1::instance()->Timer1()->fire();

  EXPECT_EQ(source->asked(), std::vector<std::int64_t>{0});
  EXPECT_EQ(frontEnd.statusTitles.size(), 1u);
}

TEST_F(Window1Test, TickOfAWindowThatIsGoneRaisesNilObjectAndRunsNoTick) {
  auto window = Window1::instance();
  std::shared_ptr<fw::Timer> timer = window->Timer1();
  // After close and reset the test holds the last reference, and the timer's own link to the
  // window does not keep it alive.
  window->close();
  window.reset();
  ASSERT_EQ(timer->window(), nullptr) << "the test must hold the last reference to the window";

  // A direct fire lets the exception escape, and the tick never queries the source.
  EXPECT_THROW(timer->fire(), fw::NilObjectException);
  EXPECT_TRUE(source->asked().empty());
  EXPECT_TRUE(frontEnd.statusTitles.empty());
}

TEST_F(Window1Test, RunningTimerOfAWindowThatIsGoneReportsNilObject) {
  auto window = Window1::instance();
  std::shared_ptr<fw::Timer> timer = window->Timer1();
  timer->setEnabled(true);
  window->close();
  window.reset();

  // Run by the event loop, the same failure is reported to the front-end instead of raised.
  advance(milliseconds(2000));

  ASSERT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_NE(frontEnd.errors[0].find("NilObjectException"), std::string::npos) << frontEnd.errors[0];
  EXPECT_TRUE(source->asked().empty());
}

TEST_F(Window1Test, AccessorAfterCloseBuildsANewWindow) {
  auto first = Window1::instance();
  first->close();

  // Once the first window is closed, instance() builds a new window with a timer of its own.
  auto second = Window1::instance();

  EXPECT_NE(second, first);
  EXPECT_NE(second->Timer1(), first->Timer1());
}

TEST_F(Window1Test, LiveWindowOfAnotherClassUnderTheNameRaisesTypeMismatch) {
  // A plain window constructed under Window1's class name becomes the live one; instance() raises
  // TypeMismatchException instead of returning it or replacing it.
  auto impostor = std::make_shared<fw::Window>(Window1::ClassName);
  impostor->construct();

  EXPECT_THROW(Window1::instance(), fw::TypeMismatchException);
}

// ---- Ticks driven by the timer itself, on the test clock.

class Window1Ticks : public Window1Test {
 protected:
  void SetUp() override {
    Window1Test::SetUp();
    timer = Window1::instance()->Timer1();
    timer->setEnabled(true);
  }

  // Each tick queries the source once, so the query count is the tick count.
  std::size_t ticks() const { return source->asked().size(); }

  std::shared_ptr<fw::Timer> timer;
};

TEST_F(Window1Ticks, OneTickPerPeriod) {
  // At 1999 ms no tick has run; one more millisecond reaches the 2000 ms period and fires exactly
  // once, and each later period adds one tick.
  advance(milliseconds(1999));
  EXPECT_EQ(ticks(), 0u);
  advance(milliseconds(1));
  EXPECT_EQ(ticks(), 1u);
  advance(milliseconds(2000));
  advance(milliseconds(2000));
  EXPECT_EQ(ticks(), 3u);
  EXPECT_EQ(frontEnd.statusTitles.size(), 3u);
}

TEST_F(Window1Ticks, NewPeriodAppliesToTheSameTimer) {
  // The timer is already enabled, and the shorter period applies to it: two 500 ms steps give two
  // ticks.
  Window1::instance()->Timer1()->setPeriod(500);

  advance(milliseconds(500));
  advance(milliseconds(500));

  EXPECT_EQ(ticks(), 2u);
}

TEST_F(Window1Ticks, FailedTickIsReportedAndTheNextOneRuns) {
  // With no statistics the first tick is reported and sets no title. The timer keeps running, and
  // the next period completes after the reading returns.
  source->remove(0);
  advance(milliseconds(2000));
  ASSERT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_NE(frontEnd.errors[0].find("NilObjectException"), std::string::npos) << frontEnd.errors[0];
  EXPECT_TRUE(frontEnd.statusTitles.empty());

  source->set(0, testing_support::Reading{}.dictionary());
  advance(milliseconds(2000));

  EXPECT_EQ(frontEnd.errors.size(), 1u);
  EXPECT_EQ(frontEnd.statusTitles.size(), 1u);
}

}  // namespace
