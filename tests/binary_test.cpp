// The real program, run as a status-bar program runs it: standard input empty, standard output a
// pipe, no GPU to be found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: a sanitizer build starts slowly on a loaded machine. Only a hang reaches it.
constexpr auto Patience = std::chrono::seconds(30);

class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& environment) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The test runner's own signal settings must not decide how the program quits.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t quitSignals;
    sigemptyset(&none);
    sigemptyset(&quitSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&quitSignals, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &quitSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> strings = environment;
    std::vector<char*> envp;
    for (auto& entry : strings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = KELVARIN_BINARY;
    char* argv[] = {path.data(), nullptr};
    int error = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (error != 0) throw std::runtime_error("cannot start " + path);
  }

  ~RunningProgram() {
    if (pid_ > 0 && !status_.has_value()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  pid_t pid() const { return pid_; }
  const std::string& standardError() const { return errText_; }
  const std::string& standardOutput() const { return outText_; }

  // Reads what the program writes until standard error holds text, or it ends, or patience runs
  // out.
  bool waitForError(const std::string& text) {
    auto deadline = Clock::now() + Patience;
    while (errText_.find(text) == std::string::npos) {
      if (Clock::now() > deadline || !readSome(deadline)) return false;
    }
    return true;
  }

  // Waits for the program to end, reading both pipes to their ends; its wait status, or nothing.
  std::optional<int> waitForExit() {
    auto deadline = Clock::now() + Patience;
    while (readSome(deadline)) {
    }
    while (Clock::now() < deadline) {
      int status = 0;
      pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        status_ = status;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  // Reads what is there on either pipe; false once both are at their end or the deadline passed.
  bool readSome(Clock::time_point deadline) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    bool open[2] = {out_ >= 0 && !outDone_, err_ >= 0 && !errDone_};
    if (!open[0] && !open[1]) return false;
    if (!open[0]) fds[0].fd = -1;
    if (!open[1]) fds[1].fd = -1;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || ::poll(fds, 2, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    if (fds[0].revents != 0) {
      ssize_t count = ::read(out_, buffer, sizeof buffer);
      if (count > 0)
        outText_.append(buffer, static_cast<std::size_t>(count));
      else
        outDone_ = true;
    }
    if (fds[1].revents != 0) {
      ssize_t count = ::read(err_, buffer, sizeof buffer);
      if (count > 0)
        errText_.append(buffer, static_cast<std::size_t>(count));
      else
        errDone_ = true;
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool outDone_ = false;
  bool errDone_ = false;
  std::string outText_;
  std::string errText_;
  std::optional<int> status_;
};

// What /proc says the process is blocked in: the system call number and its first three
// arguments, or nothing while it runs or when the file cannot be read.
struct BlockedCall {
  long number;
  unsigned long arguments[3];
};

std::optional<BlockedCall> blockedCall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first) || first == "running") return std::nullopt;
  BlockedCall call{};
  call.number = std::stol(first);
  for (auto& argument : call.arguments) {
    std::string text;
    if (!(in >> text)) return std::nullopt;
    argument = std::stoul(text, nullptr, 16);
  }
  return call;
}

// Waiting with no timeout: poll with -1, or ppoll with no time limit.
bool waitsWithoutTimeout(const BlockedCall& call) {
#ifdef SYS_poll
  if (call.number == SYS_poll) return static_cast<int>(call.arguments[2]) == -1;
#endif
  return call.number == SYS_ppoll && call.arguments[2] == 0;
}

class BinaryTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvarin-binary-XXXXXX").string();
    scratch_ = ::mkdtemp(pattern.data());
    fs::create_directories(scratch_ / "root");
    fs::create_directories(scratch_ / "home");
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // A clean environment: an empty tree stands in for / (no GPU), the settings go to scratch.
  std::vector<std::string> environment() const {
    return {"KELVARIN_ROOT=" + (scratch_ / "root").string(), "HOME=" + (scratch_ / "home").string(),
            "XDG_CONFIG_HOME=" + (scratch_ / "home" / ".config").string(), "PATH=/usr/bin:/bin",
            "TERM=dumb"};
  }

  fs::path scratch_;
};

TEST_P(BinaryTest, IdlesInTheEventLoopAndQuitsWithStatusZeroOnASignal) {
  RunningProgram program(environment());

  // The report comes from the Open handler, so the loop already owns the quit signals.
  ASSERT_TRUE(program.waitForError("accelerator index -1\n"))
      << "standard error so far: " << program.standardError();
  EXPECT_NE(program.standardError().find("NilObjectException"), std::string::npos)
      << program.standardError();

  // Idle means blocked in poll with no timeout: nothing can wake it but an event.
  std::optional<BlockedCall> call;
  auto deadline = Clock::now() + Patience;
  while (Clock::now() < deadline) {
    call = blockedCall(program.pid());
    if (call.has_value() && waitsWithoutTimeout(*call)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!call.has_value()) {
    ADD_FAILURE() << "cannot see what the program waits in (/proc/<pid>/syscall unreadable)";
  } else {
    EXPECT_TRUE(waitsWithoutTimeout(*call))
        << "system call " << call->number << ", third argument " << call->arguments[2];
  }

  ASSERT_EQ(::kill(program.pid(), GetParam()), 0);
  std::optional<int> status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal "
                                  << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << program.standardError();
  EXPECT_EQ(program.standardOutput(), "") << "no status title without a GPU";
}

INSTANTIATE_TEST_SUITE_P(Signals, BinaryTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
