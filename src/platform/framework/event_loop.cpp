#include "platform/framework/event_loop.h"

#include <poll.h>

#include <cerrno>
#include <optional>

#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"
#include "platform/framework/front_end.h"
#include "platform/framework/quit_signals.h"
#include "platform/framework/timer.h"
#include "platform/framework/unhandled_exception.h"

namespace fw {

namespace {

int timeoutUntil(TimerScheduler& scheduler) {
  TimerScheduler::Clock::time_point deadline;
  if (!scheduler.nextDeadline(deadline)) return -1;
  auto wait = deadline - scheduler.now();
  if (wait <= decltype(wait)::zero()) return 0;
  // Round up: waking a little early would only mean a second, empty wake-up.
  auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return milliseconds > 2'000'000'000 ? 2'000'000'000 : static_cast<int>(milliseconds);
}

}  // namespace

void EventLoop::requestQuit(int exitCode) {
  if (quitRequested_) return;
  quitRequested_ = true;
  exitCode_ = exitCode;
}

void EventLoop::reset() {
  quitRequested_ = false;
  exitCode_ = 0;
}

int EventLoop::run(Application& application) {
  // The program holds the quit signals from its first line; held here too, a run stands alone.
  std::optional<QuitSignals> ownSignals;
  if (QuitSignals::current() == nullptr) ownSignals.emplace();
  QuitSignals& signals = *QuitSignals::current();
  TimerScheduler& scheduler = timerScheduler();
  bool watchInput = true;
  runHandler("Open", [&application] { application.raiseOpen(); });
  while (!quitRequested_) {
    FrontEnd& front = frontEnd();
    pollfd fds[3] = {{signals.fd(), POLLIN, 0}};
    nfds_t count = 1;
    nfds_t input = 0;
    nfds_t output = 0;
    if (watchInput && front.inputFd() >= 0) {
      input = count;
      fds[count++] = {front.inputFd(), POLLIN, 0};
    }
    // Room to write is waited for only while something waits to be written.
    if (front.wantsToWrite() && front.outputFd() >= 0) {
      output = count;
      fds[count++] = {front.outputFd(), POLLOUT, 0};
    }
    int ready = poll(fds, count, timeoutUntil(scheduler));
    if (ready < 0) {
      if (errno == EINTR) {
        runHandler("input", [&front] { front.handleInput(); });
        continue;
      }
      // Close still runs, so the settings are saved.
      reportUnhandledException("event loop",
                               RuntimeException("the event loop cannot wait: " + errorText(errno)));
      requestQuit(1);
      break;
    }
    if ((fds[0].revents & POLLIN) != 0 && signals.take()) requestQuit(0);
    if (input != 0 && fds[input].revents != 0) {
      // A descriptor no longer open would wake every wait at once: it is watched no more.
      if ((fds[input].revents & POLLNVAL) != 0) {
        watchInput = false;
      } else {
        runHandler("input", [&front] { front.handleInput(); });
      }
    }
    if (output != 0 && fds[output].revents != 0) {
      runHandler("output", [&front] { front.handleOutput(); });
    }
    if (!quitRequested_) scheduler.fireDue(scheduler.now());
  }
  const bool closed = runHandler("Close", [&application] { application.raiseClose(); });
  // A Close handler that failed (its save of the settings, say) left the way out unfinished.
  return closed || exitCode_ != 0 ? exitCode_ : 1;
}

EventLoop& eventLoop() {
  static EventLoop* loop = new EventLoop;
  return *loop;
}

}  // namespace fw
