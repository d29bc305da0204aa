#include "platform/framework/quit_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"

namespace fw {

namespace {
QuitSignals* innermost = nullptr;
constexpr int quitSignals[] = {SIGINT, SIGTERM, SIGHUP};
}  // namespace

QuitSignals::QuitSignals() {
  sigemptyset(&held_);
  for (int signal : quitSignals) {
    // Blocked, an ignored signal would queue and then quit; the parent meant it to do nothing.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&held_, signal);
  }
  sigprocmask(SIG_BLOCK, &held_, &previousMask_);
  fd_ = signalfd(-1, &held_, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) {
    int error = errno;
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    throw RuntimeException("cannot wait for the quit signals: " + errorText(error));
  }
  outer_ = innermost;
  innermost = this;
}

QuitSignals::~QuitSignals() {
  innermost = outer_;
  close(fd_);
  // An outer holder still holds them: what is pending stays for it to take.
  if (outer_ != nullptr) {
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    return;
  }
  // Ignoring a signal discards it if pending, and one that comes while the mask is put back is
  // ignored too, rather than killing the process the moment it is let through.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous[std::size(quitSignals)] = {};
  for (std::size_t i = 0; i < std::size(quitSignals); ++i) {
    if (sigismember(&held_, quitSignals[i]) == 1) sigaction(quitSignals[i], &ignore, &previous[i]);
  }
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  for (std::size_t i = 0; i < std::size(quitSignals); ++i) {
    if (sigismember(&held_, quitSignals[i]) == 1) sigaction(quitSignals[i], &previous[i], nullptr);
  }
}

bool QuitSignals::take() {
  signalfd_siginfo info{};
  bool any = false;
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
  return any;
}

QuitSignals* QuitSignals::current() { return innermost; }

}  // namespace fw
