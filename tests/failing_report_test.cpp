// A front-end that cannot make a report (it fails, or memory has run out): the report still reaches
// standard error, start-up still ends through finalisation, and a failing tick does not end the
// event loop.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/startup.h"
#include "labelled_case.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/front_end.h"
#include "platform/framework/runtime.h"
#include "platform/framework/timer.h"
#include "platform/kit/memory_front_end.h"
#include "test_support.h"

namespace {

using testing_support::PrintTo;

struct ReportFailure {
  const char* label;
  std::function<void()> raise;
};

// A front-end whose error reports fail as the case says; everything else works.
class FailingReports : public MemoryFrontEnd {
 public:
  explicit FailingReports(std::function<void()> raise) : raise_(std::move(raise)) {}
  void reportError(const std::string&) override {
    ++attempts;
    raise_();
  }
  int attempts = 0;

 private:
  std::function<void()> raise_;
};

class ReportThatFails : public testing_support::ProgramTest,
                        public testing::WithParamInterface<ReportFailure> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fw::setFrontEnd(&failing);
  }
  void TearDown() override {
    fw::setFrontEnd(nullptr);
    ProgramTest::TearDown();
  }

  FailingReports failing{GetParam().raise};
};

TEST_P(ReportThatFails, StartUpFailureStillEndsWithStatusOneAfterFinalisation) {
  testing::internal::CaptureStderr();
  int status = runKelvarin([&]() -> std::shared_ptr<fw::MenuBar> {
    throw fw::NilObjectException("cannot append a nil menu item");
  });
  std::string standardError = testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, 1);
  EXPECT_EQ(failing.attempts, 1);
  EXPECT_EQ(fw::runtime::application(), nullptr) << "finalisation did not run";
  EXPECT_EQ(standardError, "start-up: NilObjectException: cannot append a nil menu item\n");
}

TEST_P(ReportThatFails, FailingTicksAreReportedOnStandardErrorAndTheLoopGoesOn) {
  fw::runtime::registerApplication(std::make_shared<fw::Application>());
  // Each look at the clock moves it a second on, so the timer is due at every round.
  auto now = fw::Timer::Clock::time_point(std::chrono::hours(1));
  fw::timerScheduler().setClock([&now] { return now += std::chrono::seconds(1); });
  int ticks = 0;
  auto timer = std::make_shared<fw::Timer>(std::weak_ptr<fw::Window>());
  timer->setName("Timer1");
  timer->setActionHandler([&ticks](fw::Timer&) {
    if (++ticks == 3) fw::runtime::quit(0);
    if (ticks < 3) throw fw::KeyNotFoundException("Temperature(C)");
  });
  timer->setPeriod(500);
  timer->setEnabled(true);

  testing::internal::CaptureStderr();
  int status = fw::runtime::run();
  std::string standardError = testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(ticks, 3) << "the loop ended at a failing tick";
  const std::string line =
      "timer \"Timer1\" Action: KeyNotFoundException: key not found: \"Temperature(C)\"\n";
  EXPECT_EQ(standardError, line + line);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReportThatFails,
    testing::Values(ReportFailure{"front_end_fails",
                                  [] { throw fw::RuntimeException("the screen is gone"); }},
                    ReportFailure{"out_of_memory", [] { throw std::bad_alloc(); }},
                    ReportFailure{"not_a_standard_exception", [] { throw 42; }}),
    testing_support::labelName);

}  // namespace
