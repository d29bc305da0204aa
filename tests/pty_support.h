#pragma once

// Running a program on a pseudo-terminal the test holds itself, where tmux would hide what matters:
// output the terminal holds back or nobody reads, and the shell's job control.

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process_support.h"

namespace testing_support {

// A program on a terminal of its own, as in a terminal window: it leads a new session whose
// controlling terminal this is, with standard input, output and error on it. The test holds the
// other side, reads what the program writes (or leaves it unread) and types; it keeps the terminal
// side open too, to hold its output back or read its modes, even after the program has ended.
// Released, every process left in the session is killed and the leader reaped.
class PseudoTerminalProgram {
 public:
  PseudoTerminalProgram(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment, int cols = 90, int rows = 24);
  ~PseudoTerminalProgram();
  PseudoTerminalProgram(const PseudoTerminalProgram&) = delete;
  PseudoTerminalProgram& operator=(const PseudoTerminalProgram&) = delete;

  pid_t pid() const { return pid_; }
  // The program's side of the terminal.
  int terminal() const { return terminal_; }
  termios modes() const;
  // The terminal's modes before the program started.
  const termios& startingModes() const { return startingModes_; }

  // Types bytes as a keyboard would, as far as the terminal takes them within the time; how many
  // went.
  std::size_t type(std::string_view bytes, milliseconds limit = patience);
  // Reads what the program writes until seen() holds for all of it so far; seen()'s last answer.
  bool readUntil(const std::function<bool(const std::string&)>& seen,
                 milliseconds limit = patience);
  bool readUntilShown(const std::string& text, milliseconds limit = patience);
  // Everything read so far.
  const std::string& output() const { return output_; }

  // Bytes typed that the program has not read yet.
  int unreadInput() const;

  // The program's wait status once it ends; nothing in time. Reads nothing meanwhile.
  std::optional<int> waitForExit(milliseconds limit = patience);

 private:
  pid_t pid_ = -1;
  int controller_ = -1;
  int terminal_ = -1;
  termios startingModes_{};
  std::string output_;
  std::optional<int> status_;
};

// Whether the process is blocked in write(2) right now.
bool blockedInWrite(pid_t pid);

}  // namespace testing_support
