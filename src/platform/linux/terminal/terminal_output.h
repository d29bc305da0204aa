#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/framework/nonblocking_output.h"

namespace platform_linux::terminal {

// The way from ncurses to the terminal. ncurses writes with blocking calls and tries a write that
// would block again until it goes, so a terminal that takes no output (held by Ctrl-S or Scroll
// Lock, an emulator that stopped reading, a stalled ssh) would hold it, and the whole program with
// it, quit signals included. So what ncurses writes is kept in memory, and goes on to the terminal
// without waiting: what the terminal does not take now waits here, in order, for room.
//
// ncurses gets a descriptor of its own, which stands for the terminal except while it writes: what
// ncurses asks of the terminal itself (its modes, its size) still reaches it.
class TerminalOutput {
 public:
  // For the terminal on fd; raises fw::RuntimeException when it cannot.
  explicit TerminalOutput(int fd);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // The stream to give ncurses.
  FILE* file() const { return file_; }

  // Runs ncurses calls that write, keeps what they write after what waits already, and sends as
  // much as the terminal takes now.
  template <typename Calls>
  void capture(Calls&& calls) {
    Capture capture(*this);
    calls();
  }

  // Bytes of the program's own, in order after what ncurses wrote before.
  void append(std::string_view bytes);

  // Whether bytes wait for the terminal to take them.
  bool waiting() const { return !waiting_.empty(); }
  // Where to wait for room (POLLOUT): a description of the terminal that never blocks.
  int fd() const { return terminal_.fd(); }
  // Sends what waits, as far as the terminal takes it now.
  void send();

 private:
  class Capture {
   public:
    explicit Capture(TerminalOutput& output) : output_(output) { output_.divert(); }
    ~Capture() { output_.restore(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

   private:
    TerminalOutput& output_;
  };

  // Points ncurses' descriptor at memory, and back at the terminal with what was written kept.
  void divert();
  void restore();

  int fd_;
  fw::NonBlockingOutput terminal_;
  int memory_ = -1;
  FILE* file_ = nullptr;
  std::string waiting_;
};

}  // namespace platform_linux::terminal
