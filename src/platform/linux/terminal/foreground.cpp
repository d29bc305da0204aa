#include "platform/linux/terminal/foreground.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "platform/framework/quit_signals.h"

namespace platform_linux::terminal {

namespace {

sigset_t justContinue() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCONT);
  return set;
}

// Whether a stop signal sent now would stop this process: it has SIGTTOU at its default action
// and does not block it.
bool stoppable() {
  struct sigaction action {};
  sigset_t blocked;
  return sigaction(SIGTTOU, nullptr, &action) == 0 && action.sa_handler == SIG_DFL &&
         sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGTTOU) == 0;
}

// Takes a pending SIGCONT, held back by the caller: whether there was one.
bool tookContinue() {
  const sigset_t set = justContinue();
  const timespec now{};
  return sigtimedwait(&set, nullptr, &now) == SIGCONT;
}

}  // namespace

bool inTheBackground(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  // A terminal that does not control this process has no foreground for it to wait for.
  return foreground >= 0 && foreground != getpgrp();
}

Foreground waitForTheForeground(int fd) {
  if (!inTheBackground(fd)) return Foreground::Ours;
  // Held back, the SIGCONT that ends a stop stays pending: the proof that the process did stop,
  // rather than go round again at once.
  const sigset_t continueSignal = justContinue();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &continueSignal, &previous);
  Foreground result = Foreground::Ours;
  while (inTheBackground(fd)) {
    fw::QuitSignals* quitSignals = fw::QuitSignals::current();
    if (quitSignals != nullptr && quitSignals->take()) {
      result = Foreground::QuitAsked;
      break;
    }
    // What the kernel sends a background job that would set the terminal's modes: the whole job
    // stops, and the process goes on here once it is continued.
    if (!stoppable() || kill(0, SIGTTOU) != 0 || !tookContinue()) {
      result = Foreground::CannotWait;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace platform_linux::terminal
