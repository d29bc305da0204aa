/*
 * Helpers for tests that run the program as a child process and watch it from outside.
 * SpawnedProgram starts a child with its standard output and error on pipes, and owns the read
 * ends and the child. Reads go through readAvailable, which polls both pipes up to a deadline; the
 * line readers and waitForExit loop on it. Other helpers read /proc for a process's blocked
 * signals, processor ticks, current system call and children. TmuxServer runs a tmux server on its
 * own socket name, sending every command through runCommand, so a test can type keys and read the
 * screen without touching the runner's tmux.
 */
#include "process_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

// The process environment that inheritedEnvironment copies from.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Spawn attributes that give the child default, unblocked signals whatever the runner set.
class DefaultSignals {
 public:
  // The empty mask starts the child with nothing blocked, and the listed signals are reset to
  // their default action, so an ignored SIGPIPE or a blocked SIGINT in the runner does not carry
  // over. Without the two flags the spawn ignores both settings.
  DefaultSignals() {
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~DefaultSignals() { posix_spawnattr_destroy(&attributes_); }
  // Copying is deleted because the destructor frees attributes_, and a copy would free it twice.
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The pointers point into each string's own buffer and end with the null entry that argv and envp
// need, so the strings must stay alive and unresized while the pointers are used.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& each : strings) pointers.push_back(each.data());
  pointers.push_back(nullptr);
  return pointers;
}

// This process's environment without the variables that would tie a child to the runner's tmux.
std::vector<std::string> inheritedEnvironment() {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    // rfind at position 0 is a starts-with test: "TMUX=/x" is dropped, while "TMUXX=1" is kept.
    if (text.rfind("TMUX=", 0) == 0 || text.rfind("TMUX_PANE=", 0) == 0) continue;
    result.push_back(text);
  }
  return result;
}

}  // namespace

// Checks done every pollInterval. At the deadline it asks once more, so a condition that came true
// during the last sleep still counts.
bool waitUntil(const std::function<bool()>& done, milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    std::this_thread::sleep_for(pollInterval);
  }
  return true;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer is passed writable.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // Errors are swallowed so the destructor never throws.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> programEnvironment(const fs::path& root, const fs::path& home) {
  // A fresh environment rather than the runner's, with a fixed PATH and locale and the config
  // folder under the given home.
  std::vector<std::string> environment = {
      "KELVARIN_ROOT=" + root.string(),
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / ".config").string(),
      "PATH=/usr/bin:/bin",
      "LANG=C.UTF-8",
  };
  // Sanitizer settings reach the binary, so a finding there fails the test too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

fs::path settingsFileIn(const fs::path& home) {
  return home / ".config" / "Save State with Preferences File.pref";
}

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeWholeFile(const fs::path& path, const std::string& bytes) {
  // Parent folders are made first; any old contents are truncated.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

SpawnedProgram::SpawnedProgram(const std::string& path, const std::vector<std::string>& environment,
                               int standardOutput)
    : SpawnedProgram(std::vector<std::string>{path}, environment, standardOutput) {}

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment, int standardOutput) {
  const std::string& path = argv.at(0);
  int out[2];
  int err[2];
  // O_CLOEXEC keeps the pipes out of the child except through the dup2 actions below, since dup2
  // leaves the new descriptor open across exec.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child that reads it sees end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // A non-negative standardOutput sends the child's output to that descriptor, and the output pipe
  // goes unused.
  posix_spawn_file_actions_adddup2(&actions, standardOutput >= 0 ? standardOutput : out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  DefaultSignals signals;
  std::vector<std::string> strings = environment;
  std::vector<char*> envp = pointersTo(strings);
  std::vector<std::string> arguments = argv;
  std::vector<char*> argumentPointers = pointersTo(arguments);
  // posix_spawn, not posix_spawnp: path is used as given, with no PATH search.
  int error = ::posix_spawn(&pid_, path.c_str(), &actions, signals.get(), argumentPointers.data(),
                            envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // With the write ends closed in this process, a read returns 0 once the child and anything it
  // started have closed theirs.
  output_.fd = out[0];
  error_.fd = err[0];
  // The unused output pipe is closed and marked ended, so readAvailable polls only the error pipe
  // and nextOutputLine returns nothing.
  if (standardOutput >= 0) {
    ::close(output_.fd);
    output_.fd = -1;
    output_.ended = true;
  }
  // The destructor does not run when a constructor throws, so the descriptors are closed here;
  // pid_ is set to -1 as well.
  if (error != 0) {
    pid_ = -1;
    ::close(output_.fd);
    ::close(error_.fd);
    throw std::runtime_error("cannot start " + path);
  }
}

SpawnedProgram::~SpawnedProgram() {
  // A child that was never reaped is killed and waited for, so it does not outlive the test or
  // stay a zombie.
  if (pid_ > 0 && !status_.has_value()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_.fd >= 0) ::close(output_.fd);
  if (error_.fd >= 0) ::close(error_.fd);
}

void SpawnedProgram::readAvailable(Clock::time_point deadline) {
  // poll skips a negative descriptor, so ended streams are left out of the wait.
  pollfd fds[2] = {{output_.ended ? -1 : output_.fd, POLLIN, 0},
                   {error_.ended ? -1 : error_.fd, POLLIN, 0}};
  if (fds[0].fd < 0 && fds[1].fd < 0) return;
  // A deadline already past gives a negative count, clamped to 0 so poll only checks and returns
  // at once.
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  if (::poll(fds, 2, static_cast<int>(std::max<long long>(left, 0))) <= 0) return;
  Stream* streams[2] = {&output_, &error_};
  for (int i = 0; i < 2; ++i) {
    // At most one read of 4096 bytes per ready stream per call; callers loop for more. A hang-up
    // also sets revents, so the read returns 0 and the stream is marked ended.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
    if (count > 0) {
      streams[i]->text.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      streams[i]->ended = true;
    }
  }
}

// consumed marks where unread text starts; text itself is never trimmed. A line is returned
// without its newline.
std::optional<std::string> SpawnedProgram::nextLine(Stream& stream, milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (true) {
    std::size_t newline = stream.text.find('\n', stream.consumed);
    if (newline != std::string::npos) {
      std::string line = stream.text.substr(stream.consumed, newline - stream.consumed);
      stream.consumed = newline + 1;
      return line;
    }
    // A final piece with no newline after it is never returned once the stream ends.
    if (stream.ended || stream.fd < 0 || Clock::now() >= deadline) return std::nullopt;
    readAvailable(deadline);
  }
}

// Lines that do not match are consumed. The limit covers the whole search: with 100 ms and a first
// line after 60 ms, the next read gets about 40 ms.
std::optional<std::string> SpawnedProgram::nextLineContaining(Stream& stream,
                                                              const std::string& text,
                                                              milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (auto line =
             nextLine(stream, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()))) {
    if (line->find(text) != std::string::npos) return line;
  }
  return std::nullopt;
}

std::optional<std::string> SpawnedProgram::nextOutputLine(milliseconds limit) {
  return nextLine(output_, limit);
}

std::optional<std::string> SpawnedProgram::nextErrorLine(milliseconds limit) {
  return nextLine(error_, limit);
}

std::optional<std::string> SpawnedProgram::nextOutputLineContaining(const std::string& text,
                                                                    milliseconds limit) {
  return nextLineContaining(output_, text, limit);
}

std::optional<std::string> SpawnedProgram::nextErrorLineContaining(const std::string& text,
                                                                   milliseconds limit) {
  return nextLineContaining(error_, text, limit);
}

// After this, a child that writes to standard output writes to a pipe with no reader.
void SpawnedProgram::closeOutput() {
  if (output_.fd >= 0) ::close(output_.fd);
  output_.fd = -1;
  output_.ended = true;
}

bool SpawnedProgram::sendSignal(int signal) const {
  // Returns false once the child has been reaped, so a signal never goes to a reused process ID.
  return pid_ > 0 && !status_.has_value() && ::kill(pid_, signal) == 0;
}

// The status is cached, so later calls return it at once.
std::optional<int> SpawnedProgram::waitForExit(milliseconds limit) {
  if (status_.has_value()) return status_;
  auto deadline = Clock::now() + limit;
  while (true) {
    int status = 0;
    // WNOHANG keeps this a poll. The pipes are read between checks so a child blocked on a full
    // pipe can still finish.
    pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      status_ = status;
      // What it wrote before it ended is still worth reading.
      while (!(output_.ended || output_.fd < 0) || !(error_.ended || error_.fd < 0)) {
        if (Clock::now() >= deadline) break;
        readAvailable(std::min(deadline, Clock::now() + pollInterval));
      }
      return status_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    readAvailable(std::min(deadline, Clock::now() + pollInterval));
  }
}

std::vector<std::string> asNobody(const std::string& program) {
  // An argv prefix that runs program as nobody and nogroup with supplementary groups cleared, for
  // the SpawnedProgram constructor that takes an argv.
  return {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program};
}

void openToEveryone(const fs::path& folder) {
  // Sets mode 0755, so another user such as nobody can enter and read the folder.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

bool blocksSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    // SigBlk is a hexadecimal mask with bit signal-1 for each signal; SIGTERM (15) is bit 14. A
    // missing file or line gives false.
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (signal - 1)) & 1) != 0;
  }
  return false;
}

long processorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after it are counted from its closing bracket.
  std::size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  // Skipping ") " puts the stream at the state, field 3. The loop then reads fields 3 to 13,
  // leaving utime and stime next.
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  // utime and stime are the 14th and 15th fields; the state, the 3rd, comes first here.
  for (int index = 3; index < 14 && fields >> field; ++index) {
  }
  long user = -1;
  long system = -1;
  if (!(fields >> user >> system)) return -1;
  return user + system;
}

std::string describeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  // sigabbrev_np gives the name without "SIG", so SIGKILL reads "killed by KILL".
  if (WIFSIGNALED(status)) return std::string("killed by ") + sigabbrev_np(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

std::optional<BlockedCall> blockedCall(pid_t pid) {
  // The first token is the call number, or "running". Each argument is hexadecimal with a 0x
  // prefix, which base-16 stoul accepts. Too few tokens or a parse failure gives nothing.
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first) || first == "running") return std::nullopt;
  BlockedCall call;
  try {
    call.number = std::stol(first);
    for (auto& argument : call.arguments) {
      std::string text;
      if (!(in >> text)) return std::nullopt;
      argument = std::stoul(text, nullptr, 16);
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return call;
}

bool waitsWithoutTimeout(const BlockedCall& call) {
#ifdef SYS_poll
  // poll waits forever when its timeout argument is -1, and ppoll when its timeout pointer is
  // null.
  if (call.number == SYS_poll) return static_cast<int>(call.arguments[2]) == -1;
#endif
  return call.number == SYS_ppoll && call.arguments[2] == 0;
}

bool blockedInPoll(pid_t pid) {
  std::optional<BlockedCall> call = blockedCall(pid);
  if (!call.has_value()) return false;
#ifdef SYS_poll
  if (call->number == SYS_poll) return true;
#endif
  return call->number == SYS_ppoll;
}

// Unlike SpawnedProgram, this searches PATH, passes on the runner's environment minus TMUX,
// captures only standard output and leaves standard error inherited.
CommandResult runCommand(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  DefaultSignals signals;
  std::vector<std::string> arguments = argv;
  std::vector<char*> argPointers = pointersTo(arguments);
  std::vector<std::string> environment = inheritedEnvironment();
  std::vector<char*> envp = pointersTo(environment);
  pid_t pid = -1;
  int error = ::posix_spawnp(&pid, argv.at(0).c_str(), &actions, signals.get(), argPointers.data(),
                             envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  CommandResult result;
  if (error != 0) {
    ::close(out[0]);
    return result;
  }
  char buffer[4096];
  ssize_t count = 0;
  // Output is read to end of file before waiting, so the child cannot block on a full pipe.
  while ((count = ::read(out[0], buffer, sizeof buffer)) != 0) {
    if (count > 0) {
      result.output.append(buffer, static_cast<std::size_t>(count));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that did not exit normally gets status -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TmuxServer::TmuxServer(const fs::path& folder, int cols, int rows, const std::string& command) {
  static std::atomic<int> counter{0};
  // The process ID plus a counter gives each server a socket name no other test or runner shares.
  socket_ = "kelvarin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  fs::path configuration = folder / "tmux.conf";
  // A known terminal type, and a pane that stays to be read after its command ends.
  writeWholeFile(configuration,
                 "set -g default-terminal tmux-256color\n"
                 "set -g remain-on-exit on\n"
                 "set -g status off\n");
  CommandResult started =
      runCommand({"tmux", "-L", socket_, "-f", configuration.string(), "new-session", "-d", "-s",
                  "main", "-x", std::to_string(cols), "-y", std::to_string(rows), command});
  // The socket path is fetched before the start status is checked, so stop can unlink it even when
  // start failed.
  socketPath_ = tmux({"display-message", "-p", "#{socket_path}"}).output;
  while (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
  if (started.status != 0) {
    stop();
    throw std::runtime_error("cannot start tmux");
  }
}

TmuxServer::~TmuxServer() { stop(); }

void TmuxServer::stop() const {
  runCommand({"tmux", "-L", socket_, "kill-server"});
  // The server leaves its socket behind; nothing else will use this name again.
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

CommandResult TmuxServer::tmux(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"tmux", "-L", socket_});
  return runCommand(arguments);
}

std::vector<std::string> TmuxServer::screen() const {
  std::vector<std::string> rows;
  std::istringstream lines(tmux({"capture-pane", "-p", "-t", "main"}).output);
  for (std::string line; std::getline(lines, line);) {
    // When a row is all spaces, find_last_not_of returns npos, and npos+1 wraps to 0, so the whole
    // row is erased and the row becomes empty.
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

std::string TmuxServer::paneFormat(const std::string& variable) const {
  std::string text = tmux({"display-message", "-p", "-t", "main", "#{" + variable + "}"}).output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void TmuxServer::sendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "main"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  tmux(arguments);
}

void TmuxServer::sendBytes(const std::string& bytes) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "main", "-H"};
  // With -H each argument is one byte in hex: "\x1b[" becomes "1b" and "5b". Going through
  // unsigned char makes byte 0xff print as "ff", not a negative number.
  for (unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    arguments.emplace_back(hex);
  }
  tmux(arguments);
}

// Returns the last screen captured even on timeout, so a failing test can show what was there.
std::vector<std::string> TmuxServer::waitForScreen(
    const std::function<bool(const std::vector<std::string>&)>& seen, milliseconds limit) const {
  std::vector<std::string> last;
  waitUntil(
      [&] {
        last = screen();
        return seen(last);
      },
      limit);
  return last;
}

bool screenShows(const std::vector<std::string>& screen, const std::string& text) {
  for (const std::string& row : screen) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string screenText(const std::vector<std::string>& screen) {
  std::string text;
  for (const std::string& row : screen) text += row + "\n";
  return text;
}

std::string shellQuoted(const std::string& text) {
  std::string result = "'";
  // Each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

std::vector<pid_t> childrenOf(pid_t pid) {
  // Reads the children file of the main thread, which lists only that thread's children; an
  // unreadable file gives an empty list.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

}  // namespace testing_support
