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
// or not at all (fw::RuntimeException); ended, the terminal given back, when destroyed. Whatever it
// writes goes to the terminal without waiting, and the shell's modes are put back without waiting
// for output to drain.
class CursesSession {
 public:
  explicit CursesSession(FILE* input);
  ~CursesSession();
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  TerminalOutput& output() { return output_; }

  // Gives the terminal back as the shell had it, for a suspend.
  void release();
  // Takes it again after a release, in the program's modes, and draws the whole of what was last
  // drawn.
  void retake();
  bool released() const { return released_; }

 private:
  // What undoes the session on the terminal when there is no time for endwin.
  std::string restoreBytes() const;
  void restoreOnFatalSignals();

  TerminalOutput output_;
  // Unknown when they cannot be read: settings never read are all zero, and a zero line speed
  // would hang the terminal up.
  std::optional<termios> shellModes_;
  std::optional<termios> programModes_;
  SCREEN* screen_ = nullptr;
  bool buttonMotion_ = false;
  bool released_ = false;
  std::optional<FatalSignalRestore> fatalSignals_;
};

}  // namespace platform_linux::terminal
