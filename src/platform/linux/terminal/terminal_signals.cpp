#include "platform/linux/terminal/terminal_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"

namespace platform_linux::terminal {

namespace {

void setSuspendAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

sigset_t justSuspend() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  return set;
}

}  // namespace

TerminalSignals::TerminalSignals() {
  struct sigaction current {};
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  suspends_ = sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
              sigismember(&blocked, SIGTSTP) == 0;
  sigemptyset(&held_);
  sigaddset(&held_, SIGWINCH);
  if (suspends_) sigaddset(&held_, SIGTSTP);
  sigprocmask(SIG_BLOCK, &held_, &previousMask_);
  // A held signal is never discarded, even one set to be ignored: it still waits on the
  // descriptor, and ncurses, which catches the suspend signal only at its default, leaves it alone.
  if (suspends_) setSuspendAction(SIG_IGN);
  fd_ = signalfd(-1, &held_, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) {
    int error = errno;
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    if (suspends_) setSuspendAction(SIG_DFL);
    throw fw::RuntimeException("cannot wait for terminal resizes and suspends: " +
                               fw::errorText(error));
  }
}

TerminalSignals::~TerminalSignals() {
  close(fd_);
  // Let through while still ignored, a pending suspend is discarded rather than stop the process
  // on its way out.
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  if (suspends_) setSuspendAction(SIG_DFL);
}

TerminalSignals::Taken TerminalSignals::take() {
  Taken taken;
  signalfd_siginfo info{};
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGTSTP) {
      taken.suspended = true;
    } else {
      taken.resized = true;
    }
  }
  return taken;
}

void TerminalSignals::stop() {
  const sigset_t suspend = justSuspend();
  setSuspendAction(SIG_DFL);
  kill(getpid(), SIGTSTP);
  // Let through, it stops the process here until it is continued.
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  sigprocmask(SIG_BLOCK, &suspend, nullptr);
  setSuspendAction(SIG_IGN);
}

}  // namespace platform_linux::terminal
