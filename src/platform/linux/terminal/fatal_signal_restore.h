#pragma once

#include <termios.h>

#include <string_view>

namespace platform_linux::terminal {

// Gives the terminal back when a signal ends the program without unwinding (Ctrl-\, an abort, a
// crash): writes bytes to fd, which undo what the program turned on, as far as the terminal has
// room for them now, and puts the shell's terminal settings back at once (when they are known:
// shellModes may be null), then lets the signal take the course it had before (a core dump, the
// sanitizer's report). Nothing in it waits for the terminal. Only async-signal-safe calls run in
// the handler, so the bytes are worked out beforehand, while ncurses is set up. One at a time;
// released, the previous actions return.
class FatalSignalRestore {
 public:
  FatalSignalRestore(int fd, std::string_view bytes, const termios* shellModes);
  ~FatalSignalRestore();
  FatalSignalRestore(const FatalSignalRestore&) = delete;
  FatalSignalRestore& operator=(const FatalSignalRestore&) = delete;
};

}  // namespace platform_linux::terminal
