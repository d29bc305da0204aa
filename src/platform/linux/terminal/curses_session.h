#pragma once

#define NCURSES_NOMACROS
#include <curses.h>
#include <termios.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/linux/terminal/fatal_signal_restore.h"
#include "platform/linux/terminal/terminal_output.h"

namespace platform_linux::terminal {

// The ncurses session on the terminal on standard output, with keys from input: started in full,
// or not at all (fw::RuntimeException); ended (endwin) when released. Whatever it writes goes to
// the terminal without waiting.
class CursesSession {
 public:
  explicit CursesSession(FILE* input);
  ~CursesSession();
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  TerminalOutput& output() { return output_; }

 private:
  static void stopFlowControl();
  // What undoes the session on the terminal when there is no time for endwin.
  std::string restoreBytes() const;

  TerminalOutput output_;
  termios shellModes_{};
  bool knowsShellModes_ = false;
  SCREEN* screen_ = nullptr;
  bool buttonMotion_ = false;
  std::optional<FatalSignalRestore> fatalSignals_;
};

}  // namespace platform_linux::terminal
