#pragma once

namespace platform_linux::terminal {

// Whether this process is a background job of the terminal on fd: the terminal is its controlling
// one and another process group has it. Async-signal-safe.
bool inTheBackground(int fd);

// What came of waiting to be brought forward.
enum class Foreground {
  Ours,        // in the foreground, or on a terminal that is not this process's controlling one
  QuitAsked,   // a quit signal came first; it has been taken
  CannotWait,  // in the background, and nothing would stop the process to wait: SIGTTOU is
               // ignored or blocked, or the process group is orphaned
};

// Started as a background job, a full-screen program must leave the terminal alone until the
// shell brings it forward. It stops the way the kernel stops a background job that sets the
// terminal's modes, so the shell reports "Stopped (tty output)"; unlike a stop inside the kernel's
// own check, each time it is continued it looks for a quit signal first, so `kill %1` (SIGTERM,
// then SIGCONT) ends the wait. Neither the terminal's modes nor its screen are touched meanwhile.
Foreground waitForTheForeground(int fd);

}  // namespace platform_linux::terminal
