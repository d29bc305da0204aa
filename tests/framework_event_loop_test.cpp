#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "labelled_case.h"
#include "platform/framework/event_loop.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/front_end.h"
#include "platform/framework/quit_signals.h"
#include "platform/framework/runtime.h"
#include "platform/framework/timer.h"
#include "test_support.h"

namespace {

using testing_support::PrintTo;

// An application whose Open and Close do what the test says and record that they ran.
class ScriptedApplication : public fw::Application {
 public:
  std::function<void()> onOpen;
  std::function<void()> onClose;
  std::vector<std::string> events;

 protected:
  void Open() override {
    events.push_back("Open");
    if (onOpen) onOpen();
  }
  void Close() override {
    events.push_back("Close");
    if (onClose) onClose();
  }
};

class EventLoopTest : public testing_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fw::runtime::registerApplication(application);
  }

  // A timer already due when the loop starts, so its first round runs action.
  std::shared_ptr<fw::Timer> dueTimer(std::function<void()> action) {
    return timerDueAtStart([this, action] {
      application->events.push_back("Action");
      action();
    });
  }

  std::shared_ptr<ScriptedApplication> application = std::make_shared<ScriptedApplication>();
};

struct QuitCase {
  const char* label;
  std::function<void()> quit;
  int status;
};

class EventLoopQuit : public EventLoopTest, public testing::WithParamInterface<QuitCase> {};

TEST_P(EventLoopQuit, RaisesCloseOnceAndGivesTheStatus) {
  application->onOpen = GetParam().quit;
  EXPECT_EQ(fw::runtime::run(), GetParam().status);
  EXPECT_EQ(application->events, (std::vector<std::string>{"Open", "Close"}));
  EXPECT_TRUE(frontEnd.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, EventLoopQuit,
                         testing::Values(QuitCase{"quit_zero", [] { fw::runtime::quit(0); }, 0},
                                         QuitCase{"quit_with_a_code", [] { fw::runtime::quit(3); },
                                                  3},
                                         QuitCase{"first_quit_wins",
                                                  [] {
                                                    fw::runtime::quit(3);
                                                    fw::runtime::quit(9);
                                                  },
                                                  3},
                                         QuitCase{"sigterm", [] { std::raise(SIGTERM); }, 0},
                                         QuitCase{"sigint", [] { std::raise(SIGINT); }, 0},
                                         QuitCase{"sighup", [] { std::raise(SIGHUP); }, 0},
                                         QuitCase{"quit_code_kept_over_a_later_signal",
                                                  [] {
                                                    fw::runtime::quit(4);
                                                    std::raise(SIGTERM);
                                                  },
                                                  4}),
                         testing_support::labelName);

TEST_F(EventLoopTest, TimerTicksBetweenOpenAndClose) {
  fw::timerScheduler().setClock(nullptr);  // the loop waits on real deadlines here
  int ticks = 0;
  auto timer = std::make_shared<fw::Timer>(std::weak_ptr<fw::Window>());
  timer->setPeriod(1);
  timer->setActionHandler([&](fw::Timer&) {
    application->events.push_back("Action");
    if (++ticks == 3) fw::runtime::quit(0);
  });
  application->onOpen = [timer] { timer->setEnabled(true); };

  EXPECT_EQ(fw::runtime::run(), 0);
  EXPECT_EQ(application->events,
            (std::vector<std::string>{"Open", "Action", "Action", "Action", "Close"}));
}

TEST_F(EventLoopTest, ExceptionLeavingOpenIsReportedAndTheLoopGoesOn) {
  application->onOpen = [] { throw fw::NilObjectException("the status item is missing"); };
  auto timer = dueTimer([] { fw::runtime::quit(6); });

  EXPECT_EQ(fw::runtime::run(), 6);
  EXPECT_EQ(application->events, (std::vector<std::string>{"Open", "Action", "Close"}));
  EXPECT_EQ(frontEnd.errors,
            std::vector<std::string>{"Open: NilObjectException: the status item is missing"});
}

TEST_F(EventLoopTest, ExceptionLeavingCloseIsReportedAndTheStatusStands) {
  application->onOpen = [] { fw::runtime::quit(2); };
  application->onClose = [] { throw fw::IOException("cannot replace the settings file"); };

  EXPECT_EQ(fw::runtime::run(), 2);
  EXPECT_EQ(frontEnd.errors,
            std::vector<std::string>{"Close: IOException: cannot replace the settings file"});
}

// A quit that would end well, but whose Close failed: the way out did not finish, and the status
// says so.
TEST_F(EventLoopTest, ExceptionLeavingCloseTurnsStatusZeroIntoOne) {
  application->onOpen = [] { std::raise(SIGTERM); };
  application->onClose = [] { throw fw::IOException("cannot replace the settings file"); };

  EXPECT_EQ(fw::runtime::run(), 1);
  EXPECT_EQ(frontEnd.errors,
            std::vector<std::string>{"Close: IOException: cannot replace the settings file"});
}

TEST_F(EventLoopTest, QuitSignalsAreUnblockedAgainAfterTheLoop) {
  sigset_t before;
  sigset_t during;
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  application->onOpen = [&during] {
    pthread_sigmask(SIG_BLOCK, nullptr, &during);
    fw::runtime::quit(0);
  };
  fw::runtime::run();
  pthread_sigmask(SIG_BLOCK, nullptr, &after);

  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EQ(sigismember(&during, signal), 1) << signal;
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

// The terminal front-end holds the signals too while it starts; when it fails and gives way to the
// line front-end, a quit that came meanwhile must still reach the holder of main.
TEST(QuitSignalsTest, AnInnerHolderLeavesPendingSignalsToTheOuterOne) {
  fw::QuitSignals outer;
  {
    fw::QuitSignals inner;
    ASSERT_EQ(fw::QuitSignals::current(), &inner);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  }
  EXPECT_EQ(fw::QuitSignals::current(), &outer);
  EXPECT_TRUE(outer.take()) << "the quit asked for while the inner holder lived was lost";
}

TEST_F(EventLoopTest, HangUpIgnoredByTheParentDoesNotQuit) {
  // As under nohup: the hang-up is ignored before the program starts.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &previous);
  application->onOpen = [] { std::raise(SIGHUP); };
  auto timer = dueTimer([] { fw::runtime::quit(5); });

  int status = fw::runtime::run();
  sigaction(SIGHUP, &previous, nullptr);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(application->events, (std::vector<std::string>{"Open", "Action", "Close"}));
}

TEST_F(EventLoopTest, RunWithoutAnApplicationRaises) {
  fw::runtime::reset();
  EXPECT_THROW(fw::runtime::run(), fw::NilObjectException);
}

// A front-end whose input is a pipe: each byte is one input event. Its output is the same pipe,
// written only when it says something waits for room.
class PipeFrontEnd : public fw::FrontEnd {
 public:
  PipeFrontEnd() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~PipeFrontEnd() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  void showMessage(const std::string&) override {}
  void reportError(const std::string& text) override { errors.push_back(text); }
  int inputFd() const override { return fds_[0]; }
  void handleInput() override {
    char byte = 0;
    ASSERT_EQ(::read(fds_[0], &byte, 1), 1);
    received += byte;
    if (byte == 'x') throw fw::RuntimeException("bad key");
    if (byte == 'q') fw::runtime::quit(5);
  }
  int outputFd() const override { return fds_[1]; }
  bool wantsToWrite() const override { return waiting; }
  void handleOutput() override {
    ++outputCalls;
    waiting = false;
  }

  std::vector<std::string> errors;
  std::string received;
  bool waiting = false;
  int outputCalls = 0;

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(EventLoopTest, InputGoesToTheFrontEndAndItsExceptionsAreReported) {
  PipeFrontEnd pipeFrontEnd;
  fw::setFrontEnd(&pipeFrontEnd);
  application->onOpen = [&pipeFrontEnd] { pipeFrontEnd.send("axq"); };

  int status = fw::runtime::run();
  fw::setFrontEnd(&frontEnd);

  EXPECT_EQ(status, 5);
  EXPECT_EQ(pipeFrontEnd.received, "axq");
  EXPECT_EQ(pipeFrontEnd.errors, std::vector<std::string>{"input: RuntimeException: bad key"});
}

// The loop waits for room in the output only while the front-end says something waits for it.
TEST_F(EventLoopTest, OutputWaitingForRoomIsHandedTheRoomOnce) {
  PipeFrontEnd writing;
  fw::setFrontEnd(&writing);
  application->onOpen = [&writing] { writing.waiting = true; };
  auto timer = dueTimer([&writing] {
    EXPECT_EQ(writing.outputCalls, 1);
    fw::runtime::quit(3);
  });

  int status = fw::runtime::run();
  fw::setFrontEnd(&frontEnd);

  EXPECT_EQ(status, 3);
  EXPECT_EQ(writing.outputCalls, 1) << "handed room it did not ask for";
}

// An input descriptor that is not open would make every wait return at once.
class ClosedInputFrontEnd : public fw::FrontEnd {
 public:
  void showMessage(const std::string&) override {}
  void reportError(const std::string&) override {}
  int inputFd() const override { return closedFd; }
  void handleInput() override { ++calls; }
  int closedFd = -1;
  int calls = 0;
};

TEST_F(EventLoopTest, AnInputThatIsNotOpenIsWatchedNoMore) {
  ClosedInputFrontEnd closedInput;
  // Far above any descriptor the loop opens for itself, so none takes its number.
  closedInput.closedFd = 900;
  ASSERT_EQ(::fcntl(closedInput.closedFd, F_GETFD), -1);
  fw::setFrontEnd(&closedInput);
  // Each look at the clock moves it a second on, so the timer is due at every round.
  auto now = fw::Timer::Clock::time_point(std::chrono::hours(1));
  fw::timerScheduler().setClock([&now] { return now += std::chrono::seconds(1); });
  int rounds = 0;
  auto timer = std::make_shared<fw::Timer>(std::weak_ptr<fw::Window>());
  timer->setActionHandler([&rounds](fw::Timer&) {
    if (++rounds == 3) fw::runtime::quit(0);
  });
  timer->setPeriod(500);
  timer->setEnabled(true);

  int status = fw::runtime::run();
  fw::setFrontEnd(&frontEnd);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(closedInput.calls, 0);
}

// A quit signal that arrives while Close runs asks for the quit already under way; it must not
// kill the process once the loop gives the signals back, or the terminal is never restored.
class EventLoopDeathTest : public EventLoopTest, public testing::WithParamInterface<int> {};

TEST_P(EventLoopDeathTest, SignalDuringCloseStillExitsWithTheQuitStatus) {
  int signal = GetParam();
  application->onOpen = [] { fw::runtime::quit(4); };
  application->onClose = [signal] { std::raise(signal); };
  EXPECT_EXIT(std::_Exit(fw::runtime::run()), testing::ExitedWithCode(4), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EventLoopDeathTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
