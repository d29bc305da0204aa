/*
 * Opens a pseudo-terminal pair of the requested size, forks a child that leads a new session with
 * the terminal side as its controlling terminal and standard streams, and execs argv with the
 * given environment. The test keeps the controller side, non-blocking, and feeds it through type()
 * and drains it through readUntil(), both bounded by poll against a deadline. waitForExit caches
 * the wait status so the destructor knows whether the leader still needs reaping. The destructor
 * kills every process found in the child's session through /proc before reaping and closing both
 * descriptors.
 */
#include "pty_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// The pointers aim into the strings' own buffers, so the vector of strings must outlive them and
// stay unchanged; the closing nullptr is the terminator execve needs.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& each : strings) pointers.push_back(each.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A deadline already passed gives 0 rather than a negative count, which poll would take as waiting
// forever: 3 ms late gives -3, clamped to 0.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// The processes of a session, as /proc lists them.
std::vector<pid_t> sessionMembers(pid_t session) {
  std::vector<pid_t> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only numeric entries are processes; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: the fields are counted from its closing bracket.
    std::size_t end = text.rfind(')');
    if (end == std::string::npos) continue;
    // Skipping ") " lands on the state; then come parent, process group and session. For "42 (a b)
    // S 1 42 42 ..." the session is 42.
    std::istringstream fields(text.substr(end + 2));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t sessionId = 0;
    if (fields >> state >> parent >> group >> sessionId && sessionId == session) {
      // The leader counts too: setsid made its session id equal to its own pid.
      members.push_back(std::stoi(name));
    }
  }
  return members;
}

}  // namespace

PseudoTerminalProgram::PseudoTerminalProgram(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& environment, int cols,
                                             int rows) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // Giving the size here means the program sees cols and rows from its first query.
  if (::openpty(&controller_, &terminal_, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  ::fcntl(controller_, F_SETFD, FD_CLOEXEC);
  ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
  // The test's own description of the controlling side: reads and typing never wait here.
  ::fcntl(controller_, F_SETFL, ::fcntl(controller_, F_GETFL) | O_NONBLOCK);
  // Read before fork, so the program cannot have changed them yet.
  startingModes_ = modes();
  // Built before fork, since the child may only make async-signal-safe calls and must not
  // allocate.
  std::vector<std::string> arguments = argv;
  std::vector<char*> argumentPointers = pointersTo(arguments);
  std::vector<std::string> strings = environment;
  std::vector<char*> envp = pointersTo(strings);
  sigset_t none;
  sigemptyset(&none);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // TIOCSCTTY needs a session leader without a controlling terminal, which setsid gives; 126
    // tells this failure apart from exec's 127.
    if (::setsid() < 0 || ::ioctl(terminal_, TIOCSCTTY, 0) != 0) ::_exit(126);
    for (int fd = 0; fd < 3; ++fd) ::dup2(terminal_, fd);
    ::execve(argumentPointers[0], argumentPointers.data(), envp.data());
    ::_exit(127);
  }
}

// The leader's pid is also its session id, so this finds jobs it started in process groups of
// their own.
PseudoTerminalProgram::~PseudoTerminalProgram() {
  // A background job has a process group of its own, but stays in the session.
  for (pid_t member : sessionMembers(pid_)) ::kill(member, SIGKILL);
  // After SIGKILL this wait ends; it is skipped once waitForExit has reaped the leader, since a
  // second waitpid would find no child.
  if (!status_.has_value()) ::waitpid(pid_, nullptr, 0);
  ::close(controller_);
  ::close(terminal_);
}

// Read from the test's own terminal descriptor, so this still works after the program has ended.
termios PseudoTerminalProgram::modes() const {
  termios modes{};
  ::tcgetattr(terminal_, &modes);
  return modes;
}

// A partial write advances done and retries at once; EAGAIN means the terminal's input queue is
// full, so poll waits for room until the deadline. Returns fewer than bytes.size() on timeout or a
// hard error.
std::size_t PseudoTerminalProgram::type(std::string_view bytes, milliseconds limit) {
  auto deadline = Clock::now() + limit;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(controller_, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd room{controller_, POLLOUT, 0};
    if (Clock::now() >= deadline || ::poll(&room, 1, millisecondsUntil(deadline)) <= 0) break;
  }
  return done;
}

// seen() is asked before each read, so a condition already met returns without touching the
// descriptor.
bool PseudoTerminalProgram::readUntil(const std::function<bool(const std::string&)>& seen,
                                      milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!seen(output_)) {
    pollfd readable{controller_, POLLIN, 0};
    if (Clock::now() >= deadline || ::poll(&readable, 1, millisecondsUntil(deadline)) <= 0) {
      return seen(output_);
    }
    char buffer[4096];
    ssize_t count = ::read(controller_, buffer, sizeof buffer);
    // Nothing left to read once every process has closed the terminal side (the test's own
    // stays open, so that is only the end of a wait).
    if (count > 0) output_.append(buffer, static_cast<std::size_t>(count));
    // EAGAIN and EINTR go back to poll; an end or any other error gives seen()'s answer on what
    // has arrived.
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) return seen(output_);
  }
  return true;
}

// Searches everything read so far, so text that appeared before an earlier call matches at once.
bool PseudoTerminalProgram::readUntilShown(const std::string& text, milliseconds limit) {
  return readUntil([&](const std::string& all) { return all.find(text) != std::string::npos; },
                   limit);
}

// TIOCINQ on the program's side counts queued input it has not read; -1 stays when the ioctl
// fails.
int PseudoTerminalProgram::unreadInput() const {
  int count = -1;
  ::ioctl(terminal_, TIOCINQ, &count);
  return count;
}

// Polls with WNOHANG every pollInterval; once reaped, later calls return the cached status without
// waiting again.
std::optional<int> PseudoTerminalProgram::waitForExit(milliseconds limit) {
  if (!status_.has_value()) {
    waitUntil(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_.has_value();
        },
        limit);
  }
  return status_;
}

// False while the process runs or when /proc cannot be read, since blockedCall then gives nothing.
bool blockedInWrite(pid_t pid) {
  std::optional<BlockedCall> call = blockedCall(pid);
  return call.has_value() && (call->number == SYS_write || call->number == SYS_writev);
}

}  // namespace testing_support
