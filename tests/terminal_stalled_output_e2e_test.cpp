// The real binary on a terminal that takes no output, on a pseudo-terminal the test holds: output
// held back (as Ctrl-S or Scroll Lock hold it), or an emulator that stopped reading. Quit signals
// still end it at once, the terminal gets the shell's modes back, and the screen catches up once
// output moves again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <sstream>
#include <string>
#include <vector>

#include "labelled_case.h"
#include "process_support.h"
#include "pty_support.h"

namespace {

using testing_support::describeWaitStatus;
using testing_support::PrintTo;
using testing_support::PseudoTerminalProgram;

const std::string discreteTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";
constexpr char redrawKey = 'L' & 0x1f;
// What ncurses sends an xterm to clear the screen before drawing all of it.
constexpr const char* clearScreen = "\033[H\033[2J";

enum class Stall {
  Held,    // the terminal holds the program's output back
  Unread,  // nobody reads the terminal: its buffer fills and stays full
};

struct StallCase {
  const char* label;
  Stall stall;
  int signal;
};

class StalledTerminal
    : public testing_support::OneCardProgramTest<testing::TestWithParam<StallCase>> {
 protected:
  StalledTerminal() : OneCardProgramTest("kelvarin-stalled", "Other=1\nSettings=kept\n") {}

  std::vector<std::string> terminalEnvironment() const {
    std::vector<std::string> variables = environment();
    variables.push_back("TERM=xterm");
    return variables;
  }

  // Stalls the terminal the way the case says, with a redraw of the whole screen asked for on top.
  static void stall(PseudoTerminalProgram& program, Stall how) {
    if (how == Stall::Held) {
      ASSERT_EQ(::tcflow(program.terminal(), TCOOFF), 0);
      program.type(std::string(1, redrawKey));
    } else {
      // A few thousand redraws, far more than the terminal's buffers hold.
      program.type(std::string(3000, redrawKey));
    }
    // Done with what it can do: every key read, and idle, or stuck writing.
    testing_support::waitUntil([&] {
      return (program.unreadInput() == 0 && testing_support::blockedInPoll(program.pid())) ||
             testing_support::blockedInWrite(program.pid());
    });
  }
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

TEST_P(StalledTerminal, AQuitSignalEndsItAndTheShellsModesComeBack) {
  PseudoTerminalProgram program({KELVARIN_BINARY}, terminalEnvironment());
  ASSERT_TRUE(program.readUntilShown(discreteTitle)) << program.output();

  stall(program, GetParam().stall);
  ASSERT_EQ(::kill(program.pid(), GetParam().signal), 0);
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "still running on a terminal that takes no output";
  if (GetParam().signal == SIGQUIT) {
    // Ctrl-\ ends it at once, the way it would end without the terminal to give back.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGQUIT)
        << describeWaitStatus(*status);
  } else {
    EXPECT_EQ(describeWaitStatus(*status), "exit status 0");
    EXPECT_EQ(testing_support::readWholeFile(settingsFile()), "Settings=kept\n")
        << "the settings were not saved";
  }
  EXPECT_TRUE(sameModes(program.modes(), program.startingModes()))
      << "the terminal was left in the program's modes";
}

INSTANTIATE_TEST_SUITE_P(Ways, StalledTerminal,
                         testing::Values(StallCase{"held_sigterm", Stall::Held, SIGTERM},
                                         StallCase{"held_sigint", Stall::Held, SIGINT},
                                         StallCase{"held_sighup", Stall::Held, SIGHUP},
                                         StallCase{"held_sigquit", Stall::Held, SIGQUIT},
                                         StallCase{"unread_sigterm", Stall::Unread, SIGTERM},
                                         StallCase{"unread_sigint", Stall::Unread, SIGINT},
                                         StallCase{"unread_sighup", Stall::Unread, SIGHUP},
                                         StallCase{"unread_sigquit", Stall::Unread, SIGQUIT}),
                         testing_support::labelName);

// What a process has read so far, in bytes (the "rchar" of /proc/<pid>/io); -1 when gone.
long bytesRead(pid_t pid) {
  std::istringstream io(testing_support::readWholeFile("/proc/" + std::to_string(pid) + "/io"));
  for (std::string name; io >> name;) {
    long count = 0;
    if (io >> count && name == "rchar:") return count;
  }
  return -1;
}

class HeldOutput : public testing_support::OneCardProgramTest<> {
 protected:
  HeldOutput() : OneCardProgramTest("kelvarin-held", "Settings=kept\n") {}
};

// While the output is held the figures change; let go, the screen is drawn whole, with them.
TEST_F(HeldOutput, CatchesUpWithTheWholeScreenOnceLetGo) {
  std::vector<std::string> variables = environment();
  variables.push_back("TERM=xterm");
  PseudoTerminalProgram program({KELVARIN_BINARY}, variables);
  ASSERT_TRUE(program.readUntilShown(discreteTitle)) << program.output();

  ASSERT_EQ(::tcflow(program.terminal(), TCOOFF), 0);
  tree.card(0).setEdgeTemperature(61'000);
  // Two ticks read the card, the second begun after the change, and each time the program goes
  // back to waiting rather than stay stuck with a screen the terminal cannot take.
  for (int tick = 0; tick < 2; ++tick) {
    const long start = bytesRead(program.pid());
    ASSERT_TRUE(testing_support::waitUntil([&] {
      return bytesRead(program.pid()) > start && testing_support::blockedInPoll(program.pid());
    })) << "no tick that ended waiting";
  }
  const std::size_t before = program.output().size();
  ASSERT_EQ(::tcflow(program.terminal(), TCOON), 0);
  EXPECT_TRUE(program.readUntil([&](const std::string& all) {
    std::size_t cleared = all.find(clearScreen, before);
    return cleared != std::string::npos && all.find("  61C  ", cleared) != std::string::npos;
  })) << "no whole screen with the new figures after the output was let go";
}

}  // namespace
