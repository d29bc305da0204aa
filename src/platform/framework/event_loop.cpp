#include "platform/framework/event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"
#include "platform/framework/front_end.h"
#include "platform/framework/timer.h"
#include "platform/framework/unhandled_exception.h"

namespace fw {

namespace {

// Blocks the quit signals for the loop's lifetime and reads them from a descriptor instead, so a
// signal never interrupts a handler halfway, and quitting runs Close like the Quit item does.
class QuitSignals {
 public:
  QuitSignals() {
    sigemptyset(&mask_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      // One the parent set to be ignored (nohup's hang-up) stays ignored: blocked, it would queue.
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      sigaddset(&mask_, signal);
    }
    sigprocmask(SIG_BLOCK, &mask_, &previous_);
    fd_ = signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0) {
      int error = errno;
      sigprocmask(SIG_SETMASK, &previous_, nullptr);
      throw RuntimeException("cannot wait for signals: " + errorText(error));
    }
  }
  ~QuitSignals() {
    // One that came after the loop's last wait asks for the quit already done; left pending, it
    // would kill the process as soon as the mask is restored.
    take();
    close(fd_);
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  int fd() const { return fd_; }

  bool take() {
    signalfd_siginfo info{};
    bool any = false;
    while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
    return any;
  }

 private:
  sigset_t mask_{};
  sigset_t previous_{};
  int fd_ = -1;
};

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
  QuitSignals signals;
  TimerScheduler& scheduler = timerScheduler();
  runHandler("Open", [&application] { application.raiseOpen(); });
  while (!quitRequested_) {
    pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {frontEnd().inputFd(), POLLIN, 0}};
    nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    int ready = poll(fds, count, timeoutUntil(scheduler));
    if (ready < 0) {
      if (errno != EINTR) throw RuntimeException("the event loop cannot wait: " + errorText(errno));
      runHandler("input", [] { frontEnd().handleInput(); });
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0 && signals.take()) requestQuit(0);
    if (count == 2 && fds[1].revents != 0) runHandler("input", [] { frontEnd().handleInput(); });
    if (!quitRequested_) scheduler.fireDue(scheduler.now());
  }
  bool closed = false;
  runHandler("Close", [&application, &closed] {
    application.raiseClose();
    closed = true;
  });
  // A Close handler that failed (its save of the settings, say) left the way out unfinished.
  return closed || exitCode_ != 0 ? exitCode_ : 1;
}

EventLoop& eventLoop() {
  static EventLoop* loop = new EventLoop;
  return *loop;
}

}  // namespace fw
