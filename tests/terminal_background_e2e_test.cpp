// The real binary started as a background job from an interactive shell, on a terminal the test
// holds: it stops until brought forward, as a full-screen program should, and a quit signal sent
// meanwhile ends it with status 0, the terminal untouched.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "process_support.h"
#include "pty_support.h"

namespace {

using testing_support::PseudoTerminalProgram;
using testing_support::shellQuoted;

constexpr const char* enterAlternateScreen = "\033[?1049h";
// What the terminal is sent to switch the cursor keys to their application mode.
constexpr const char* cursorKeysMode = "\033[?1h\033=";
// What ncurses sends an xterm to clear the screen before drawing all of it.
constexpr const char* clearScreen = "\033[H\033[2J";
constexpr char suspendKey = 'Z' & 0x1f;
const std::string discreteTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";

class BackgroundJob : public testing_support::OneCardProgramTest<> {
 protected:
  BackgroundJob() : OneCardProgramTest("kelvarin-background", "Other=1\nSettings=kept\n") {}

  // A script that becomes the program, with the test's fake machine and home; first lines
  // (`trap '' TTOU`, say) go before.
  std::string startScript(const std::string& first = "") const {
    std::string command = first + "exec env -i TERM=xterm";
    for (const std::string& variable : environment()) command += " " + shellQuoted(variable);
    command += " " + shellQuoted(KELVARIN_BINARY) + "\n";
    auto script = scratch.path() / "start.sh";
    testing_support::writeWholeFile(script, command);
    return script.string();
  }

  // An interactive shell with job control, nothing of the user's read at its start.
  PseudoTerminalProgram shell() const {
    return PseudoTerminalProgram(
        {"/bin/bash", "--norc", "--noprofile", "-i"},
        {"PATH=/usr/bin:/bin", "TERM=xterm", "PS1=$ ", "HISTFILE=/dev/null"}, 200, 24);
  }

  // Runs a command line in the shell and gives what the terminal showed from then until it ended.
  static std::string run(PseudoTerminalProgram& shell, const std::string& command) {
    static int count = 0;
    const std::string end = "end-of-command-" + std::to_string(++count);
    const std::size_t from = shell.output().size();
    // The marker is printed in two pieces, so the echoed command line does not match it.
    shell.type(command + "; echo \"end-of-\"\"command-" + std::to_string(count) + "\"\n");
    shell.readUntil(
        [&](const std::string& all) { return all.find(end + "\r\n", from) != std::string::npos; });
    std::string printed = shell.output().substr(from);
    return printed.substr(0, printed.find(end + "\r\n"));
  }

  // The name of the signal that stopped the job. (Asked to wait for a stopped job, bash gives 128
  // and the number of that signal.)
  static std::string stopSignalOfJob(PseudoTerminalProgram& shell) {
    return run(shell, "wait %1; kill -l $?");
  }

  // Sends the job SIGTERM, then SIGCONT, and waits until it ends, not until its next change of
  // state; what the shell printed, its exit status included as "status=<n>".
  static std::string killJobAndWaitForItsEnd(PseudoTerminalProgram& shell) {
    return run(shell, "kill %1; wait -f %1; echo \"status=$?\"");
  }

  // Waits until the shell lists its job as stopped; what `jobs` said last.
  static std::string jobsOnceStopped(PseudoTerminalProgram& shell) {
    std::string jobs;
    testing_support::waitUntil([&] {
      jobs = run(shell, "jobs");
      return jobs.find("Stopped") != std::string::npos;
    });
    return jobs;
  }

  // Starts the program in the foreground of a new shell, waits for its title and suspends it with
  // Ctrl-Z; false, with the test's failure recorded, when any step does not show.
  bool startAndSuspend(PseudoTerminalProgram& terminal) const {
    const std::string script = startScript();
    EXPECT_TRUE(terminal.readUntilShown("$ ")) << terminal.output();
    terminal.type("sh " + shellQuoted(script) + "\n");
    EXPECT_TRUE(terminal.readUntilShown(discreteTitle)) << terminal.output();
    terminal.type(std::string(1, suspendKey));
    const bool stopped = terminal.readUntilShown("Stopped");
    EXPECT_TRUE(stopped) << terminal.output();
    return stopped;
  }
};

TEST_F(BackgroundJob, StopsUntilBroughtForwardAndKillEndsItWithStatusZeroLeavingTheTerminal) {
  const std::string script = startScript();
  PseudoTerminalProgram terminal = shell();
  ASSERT_TRUE(terminal.readUntilShown("$ ")) << terminal.output();
  const auto modes = [&](const char* name) {
    auto file = scratch.path() / name;
    run(terminal, "stty -g > " + shellQuoted(file.string()));
    return testing_support::readWholeFile(file);
  };
  const std::string modesBefore = modes("before");
  ASSERT_FALSE(modesBefore.empty());

  terminal.type("sh " + shellQuoted(script) + " &\n");
  ASSERT_NE(jobsOnceStopped(terminal).find("Stopped"), std::string::npos) << terminal.output();
  // Stopped as the kernel stops a background job that would set the terminal's modes.
  EXPECT_NE(stopSignalOfJob(terminal).find("\nTTOU\r\n"), std::string::npos) << terminal.output();

  const std::string ended = killJobAndWaitForItsEnd(terminal);
  EXPECT_NE(ended.find("status=0\r\n"), std::string::npos) << terminal.output();
  EXPECT_EQ(modes("after"), modesBefore) << "the terminal's modes changed";
  EXPECT_EQ(terminal.output().find(enterAlternateScreen), std::string::npos)
      << "it drew on the terminal from the background";
  EXPECT_EQ(testing_support::readWholeFile(settingsFile()), storedSettings)
      << "nothing ran, so nothing was saved";
}

// Ignoring SIGTTOU, as a job started with it ignored does, nothing would stop it: rather than go
// round and round, it says why it cannot use the terminal and writes the titles as lines.
TEST_F(BackgroundJob, ThatCannotStopWritesLinesInsteadAndKillEndsIt) {
  const std::string script = startScript("trap '' TTOU\n");
  PseudoTerminalProgram terminal = shell();
  ASSERT_TRUE(terminal.readUntilShown("$ ")) << terminal.output();

  terminal.type("sh " + shellQuoted(script) + " &\n");
  EXPECT_TRUE(
      terminal.readUntilShown("cannot use the terminal (started in the background, where it "
                              "cannot wait to be brought forward); writing lines instead"))
      << terminal.output();
  EXPECT_TRUE(terminal.readUntilShown(discreteTitle)) << terminal.output();

  const std::string ended = killJobAndWaitForItsEnd(terminal);
  EXPECT_NE(ended.find("status=0\r\n"), std::string::npos) << terminal.output();
  EXPECT_EQ(terminal.output().find(enterAlternateScreen), std::string::npos) << terminal.output();
  EXPECT_EQ(testing_support::readWholeFile(settingsFile()), "Settings=kept\n")
      << "saved on the way out";
}

// Ctrl-Z gives the terminal back and stops; continued in the background, it stops again until
// brought forward, without drawing there, and a quit signal ends it with the settings saved.
TEST_F(BackgroundJob, SuspendedThenContinuedInTheBackgroundStopsAgainAndKillEndsIt) {
  PseudoTerminalProgram terminal = shell();
  ASSERT_TRUE(startAndSuspend(terminal));
  const std::size_t continued = terminal.output().size();
  run(terminal, "bg");
  ASSERT_NE(jobsOnceStopped(terminal).find("Stopped"), std::string::npos) << terminal.output();
  EXPECT_NE(stopSignalOfJob(terminal).find("\nTTOU\r\n"), std::string::npos) << terminal.output();

  const std::string ended = killJobAndWaitForItsEnd(terminal);
  EXPECT_NE(ended.find("status=0\r\n"), std::string::npos) << terminal.output();
  EXPECT_EQ(terminal.output().find(enterAlternateScreen, continued), std::string::npos)
      << "it drew on the terminal from the background";
  EXPECT_EQ(testing_support::readWholeFile(settingsFile()), "Settings=kept\n")
      << "not saved on the way out";
}

// Brought forward again after Ctrl-Z, it draws the whole screen and the cursor keys work as before.
TEST_F(BackgroundJob, SuspendedAndBroughtForwardDrawsAgainAndTakesKeys) {
  PseudoTerminalProgram terminal = shell();
  ASSERT_TRUE(startAndSuspend(terminal));

  const std::size_t continued = terminal.output().size();
  // fg gives the job's exit status once it ends.
  terminal.type("fg; echo \"status=$?\"\n");
  EXPECT_TRUE(terminal.readUntil([&](const std::string& all) {
    std::size_t screen = all.find(enterAlternateScreen, continued);
    return screen != std::string::npos &&
           all.find(cursorKeysMode, continued) != std::string::npos &&
           all.find(clearScreen, screen) != std::string::npos &&
           all.find(discreteTitle, screen) != std::string::npos;
  })) << "the screen did not come back whole\n"
      << terminal.output().substr(continued);

  // Enter opens the menu; Down twice, as the terminal sends it in that mode, reaches Quit.
  terminal.type("\r");
  ASSERT_TRUE(terminal.readUntilShown("Quit")) << terminal.output().substr(continued);
  terminal.type("\033OB\033OB\r");
  EXPECT_TRUE(terminal.readUntilShown("status=0\r\n")) << terminal.output().substr(continued);
}

}  // namespace
