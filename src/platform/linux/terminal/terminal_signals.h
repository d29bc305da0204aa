#pragma once

#include <signal.h>

namespace platform_linux::terminal {

// The terminal's own signals while the program has the terminal: resizes (SIGWINCH) and suspends
// (SIGTSTP, Ctrl-Z) are held back and read from a descriptor, so no handler runs halfway through a
// drawing, ncurses' included. A suspend signal the parent set to be ignored, or blocked, stays so.
class TerminalSignals {
 public:
  // Raises fw::RuntimeException when they cannot be read from a descriptor.
  TerminalSignals();
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Readable while one is pending.
  int fd() const { return fd_; }

  struct Taken {
    bool resized = false;
    bool suspended = false;
  };
  // Takes every pending one.
  Taken take();

  // Stops the process as a suspend signal at its default action would, so the shell reports the
  // job stopped; returns once it is continued.
  void stop();

 private:
  sigset_t held_{};
  sigset_t previousMask_{};
  bool suspends_ = false;
  int fd_ = -1;
};

}  // namespace platform_linux::terminal
