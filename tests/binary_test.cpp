// The real program, run as a status-bar program runs it: standard input empty, standard output a
// pipe, no GPU to be found.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BlockedCall;
using testing_support::SpawnedProgram;

// Generous: a sanitizer build starts slowly on a loaded machine. Only a hang reaches it.
constexpr std::chrono::milliseconds Patience = std::chrono::seconds(30);

class BinaryTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    fs::create_directories(home());
  }

  fs::path root() const { return scratch.path() / "root"; }
  fs::path home() const { return scratch.path() / "home"; }

  // An empty tree stands in for / (no GPU), the settings go to scratch. TERM is set as a desktop
  // session sets it: the pipe on standard output, not TERM, picks the line front-end.
  std::vector<std::string> environment() const {
    std::vector<std::string> environment = testing_support::programEnvironment(root(), home());
    environment.push_back("TERM=dumb");
    return environment;
  }

  testing_support::TemporaryFolder scratch{"kelvarin-binary"};
};

TEST_P(BinaryTest, IdlesInTheEventLoopAndQuitsWithStatusZeroOnASignal) {
  SpawnedProgram program(KELVARIN_BINARY, environment());

  // The report comes from the Open handler, so the loop already owns the quit signals.
  const std::optional<std::string> report =
      program.nextErrorLineContaining("accelerator index -1", Patience);
  ASSERT_TRUE(report.has_value()) << "standard error so far: " << program.errorSoFar();
  // The source says why there is nothing to show.
  EXPECT_TRUE(report->ends_with("accelerator index -1: no amdgpu card under " +
                                (root() / "sys/class/drm").string() +
                                " (Kelvarin reads AMD GPUs that use the amdgpu driver)"))
      << *report;
  EXPECT_NE(program.errorSoFar().find("NilObjectException"), std::string::npos)
      << program.errorSoFar();

  // Idle means blocked in poll with no timeout: nothing can wake it but an event.
  std::optional<BlockedCall> call;
  testing_support::waitUntil(
      [&] {
        call = testing_support::blockedCall(program.pid());
        return call.has_value() && testing_support::waitsWithoutTimeout(*call);
      },
      Patience);
  if (!call.has_value()) {
    ADD_FAILURE() << "cannot see what the program waits in (/proc/<pid>/syscall unreadable)";
  } else {
    EXPECT_TRUE(testing_support::waitsWithoutTimeout(*call))
        << "system call " << call->number << ", third argument " << call->arguments[2];
  }

  ASSERT_TRUE(program.sendSignal(GetParam()));
  std::optional<int> status = program.waitForExit(Patience);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(testing_support::describeWaitStatus(*status), "exit status 0") << program.errorSoFar();
  EXPECT_EQ(program.outputSoFar(), "") << "no status title without a GPU";
}

INSTANTIATE_TEST_SUITE_P(Signals, BinaryTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
