#pragma once

// Running the real binary from a test: spawning it with a chosen environment, reading its output
// against a deadline, waiting for its end, and driving it inside a private tmux server.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_gpu_tree.h"

namespace testing_support {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous, for a sanitizer build on a loaded machine; only a hang ever waits this long.
inline constexpr milliseconds patience{10'000};
// How often a wait looks again.
inline constexpr milliseconds pollInterval{20};

// Looks every pollInterval until done() holds or the time is up; gives done()'s last answer.
bool waitUntil(const std::function<bool()>& done, milliseconds limit = patience);

// A fresh folder under the temporary folder, removed with everything in it when released.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The environment every spawned binary gets: root stands in for "/", the settings live under
// home, and the test runner's own variables (a TMUX of its own, say) stay out.
std::vector<std::string> programEnvironment(const std::filesystem::path& root,
                                            const std::filesystem::path& home);

// The settings file the binary reads and writes with that home.
std::filesystem::path settingsFileIn(const std::filesystem::path& home);

std::string readWholeFile(const std::filesystem::path& path);
void writeWholeFile(const std::filesystem::path& path, const std::string& bytes);

// What a test of the real binary starts from: a fake machine with one discrete card, and a home
// whose settings file already holds storedSettings. Base is the gtest fixture to build on.
template <typename Base = testing::Test>
class OneCardProgramTest : public Base {
 protected:
  OneCardProgramTest(const std::string& prefix, std::string settings)
      : storedSettings(std::move(settings)), scratch(prefix) {}

  void SetUp() override {
    tree.addDiscreteCard(0, "0000:03:00.0");
    writeWholeFile(settingsFile(), storedSettings);
  }

  std::filesystem::path home() const { return scratch.path() / "home"; }
  std::filesystem::path settingsFile() const { return settingsFileIn(home()); }
  std::vector<std::string> environment() const { return programEnvironment(tree.root(), home()); }

  const std::string storedSettings;
  TemporaryFolder scratch;
  FakeGpuTree tree;
};

// The binary under test, started with standard input on /dev/null and standard output and error
// on pipes, the quit signals at their defaults and unblocked. Killed and reaped when released if
// it is still running.
class SpawnedProgram {
 public:
  // standardOutput, when given, is the descriptor the program gets as its standard output
  // instead of a pipe the test reads.
  SpawnedProgram(const std::string& path, const std::vector<std::string>& environment,
                 int standardOutput = -1);
  // The same, with arguments: argv[0] is the program's path.
  SpawnedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 int standardOutput = -1);
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  pid_t pid() const { return pid_; }

  // The next whole line (without its newline), or nothing if none comes in time or the stream ends.
  std::optional<std::string> nextOutputLine(milliseconds limit = patience);
  std::optional<std::string> nextErrorLine(milliseconds limit = patience);
  // Reads whole lines until one holds text: that line, or nothing if none does in time or the
  // stream ends first.
  std::optional<std::string> nextOutputLineContaining(const std::string& text,
                                                      milliseconds limit = patience);
  std::optional<std::string> nextErrorLineContaining(const std::string& text,
                                                     milliseconds limit = patience);
  // Everything read from each stream so far.
  const std::string& outputSoFar() const { return output_.text; }
  const std::string& errorSoFar() const { return error_.text; }

  // Closes the reading end of standard output, as a status bar that goes away does.
  void closeOutput();

  bool sendSignal(int signal) const;
  // The wait status once it ends, reading both streams to their ends meanwhile; nothing in time.
  std::optional<int> waitForExit(milliseconds limit = patience);
  bool exited() const { return status_.has_value(); }

 private:
  struct Stream {
    int fd = -1;
    std::string text;
    std::size_t consumed = 0;
    bool ended = false;
  };
  std::optional<std::string> nextLine(Stream& stream, milliseconds limit);
  std::optional<std::string> nextLineContaining(Stream& stream, const std::string& text,
                                                milliseconds limit);
  // Reads whatever is there on either stream, waiting at most until deadline.
  void readAvailable(Clock::time_point deadline);

  pid_t pid_ = -1;
  Stream output_;
  Stream error_;
  std::optional<int> status_;
};

// The command line that runs program as the unprivileged user nobody, with no groups: CI runs as
// root, whom no file permission stops.
std::vector<std::string> asNobody(const std::string& program);

// Makes a folder the test made (mkdtemp gives 0700) passable and readable for every user.
void openToEveryone(const std::filesystem::path& folder);

// What /proc/<pid>/status says of a signal: whether the process blocks it. False when it is gone.
bool blocksSignal(pid_t pid, int signal);

// The processor time a process has used so far, in clock ticks (user and system); -1 when gone.
long processorTicks(pid_t pid);

// A wait status in words ("exit status 0", "killed by TERM"), so a check compares it whole.
std::string describeWaitStatus(int status);

// What /proc says a process is blocked in: the system call's number and its first three
// arguments; nothing while it runs, or when the file cannot be read.
struct BlockedCall {
  long number = -1;
  unsigned long arguments[3] = {};
};
std::optional<BlockedCall> blockedCall(pid_t pid);

// poll(2) with a timeout of -1, or ppoll(2) with none: nothing but an event can wake it.
bool waitsWithoutTimeout(const BlockedCall& call);

// Whether the process is waiting in poll(2)/ppoll(2) right now: idle in its event loop.
bool blockedInPoll(pid_t pid);

// A command run to its end: its exit status (-1 when it did not end normally) and standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult runCommand(const std::vector<std::string>& argv);

// A tmux server on a socket of its own, with a configuration of its own; killed when released,
// whatever happened in between, so a failing test leaves no server behind.
class TmuxServer {
 public:
  // One detached session "main" of that size running command (through /bin/sh -c).
  TmuxServer(const std::filesystem::path& folder, int cols, int rows, const std::string& command);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  CommandResult tmux(std::vector<std::string> arguments) const;
  // The visible screen, one string per row, trailing blanks dropped.
  std::vector<std::string> screen() const;
  // A pane format variable ("alternate_on", "pane_pid", ...).
  std::string paneFormat(const std::string& variable) const;
  void sendKeys(const std::vector<std::string>& keys) const;
  // Bytes typed into the pane as they are (an escape sequence, say).
  void sendBytes(const std::string& bytes) const;
  // Waits until the screen satisfies seen; the last screen captured either way.
  std::vector<std::string> waitForScreen(
      const std::function<bool(const std::vector<std::string>&)>& seen,
      milliseconds limit = patience) const;

 private:
  void stop() const;

  std::string socket_;
  std::string socketPath_;
};

// Whether any row holds text.
bool screenShows(const std::vector<std::string>& screen, const std::string& text);
std::string screenText(const std::vector<std::string>& screen);

// text as one word for /bin/sh.
std::string shellQuoted(const std::string& text);

// The children of a process, as /proc lists them.
std::vector<pid_t> childrenOf(pid_t pid);

}  // namespace testing_support
