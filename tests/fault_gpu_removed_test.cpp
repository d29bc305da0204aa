// The GPU goes away while the program runs, its attribute reads failing with ENODEV as a removed
// device's do, and comes back: the program reports each tick it cannot read, keeps ticking, and
// shows figures again once the reads succeed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "app/kelvarin.h"
#include "fake_gpu_tree.h"
#include "platform/framework/file_calls.h"
#include "platform/framework/runtime.h"
#include "platform/framework/window.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"
#include "sampler/window1.h"
#include "test_support.h"

namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;
using testing_support::FakeGpuTree;

const std::string discreteTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";
const std::string missingGpu = "no GPU statistics are available for accelerator index 0";

// The real calls, except that while the card is gone every read of a file under its device
// folder fails with ENODEV. Opens of those files are counted and the open ones tracked.
class RemovableCard : public fw::FileCalls {
 public:
  explicit RemovableCard(std::string deviceFolder) : deviceFolder_(std::move(deviceFolder)) {}

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = FileCalls::open(path, flags, mode);
    if (fd >= 0 && std::string_view(path).starts_with(deviceFolder_)) {
      ++opens;
      openNow_[fd] = path;
    }
    return fd;
  }
  int close(int fd) override {
    openNow_.erase(fd);
    return FileCalls::close(fd);
  }
  ssize_t read(int fd, void* buffer, size_t size) override {
    if (failsNow(fd)) return gone();
    return FileCalls::read(fd, buffer, size);
  }
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override {
    if (failsNow(fd)) return gone();
    return FileCalls::pread(fd, buffer, size, offset);
  }

  // The card's files open at this moment.
  std::set<std::string> openFiles() const {
    std::set<std::string> paths;
    for (const auto& [fd, path] : openNow_) paths.insert(path);
    return paths;
  }

  bool removed = false;
  int opens = 0;
  int failedReads = 0;

 private:
  bool failsNow(int fd) const { return removed && openNow_.contains(fd); }
  ssize_t gone() {
    ++failedReads;
    errno = ENODEV;
    return -1;
  }

  std::string deviceFolder_;
  std::map<int, std::string> openNow_;
};

class GpuRemovedFault : public testing_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    tree.addDiscreteCard(0, "0000:03:00.0");
    // The source's rescans keep time with the ticks.
    IORegistryKit::setSource(std::make_shared<platform_linux::AmdgpuStatisticsSource>(
        tree.root().string(), [this] { return clock.now(); }));
    fw::setFileCalls(&calls);
    fw::runtime::registerApplication(app);
  }

  static std::shared_ptr<fw::Timer> refreshTimer() {
    auto window = std::dynamic_pointer_cast<Window1>(fw::Window::live(Window1::ClassName));
    return window != nullptr ? window->Timer1() : nullptr;
  }

  void tick() { advance(milliseconds(refreshTimer()->period())); }

  FakeGpuTree tree;
  RemovableCard calls{tree.root().string() + "/sys/class/drm/card0/device/"};
  std::shared_ptr<Kelvarin> app = std::make_shared<Kelvarin>();
};

TEST_F(GpuRemovedFault, ReportsEachTickWhileGoneAndShowsFiguresAgainWhenBack) {
  app->raiseOpen();
  ASSERT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  ASSERT_EQ(app->gpu_count, 1);
  tick();
  ASSERT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  ASSERT_EQ(frontEnd.statusTitles, std::vector<std::string>(2, discreteTitle));
  const std::set<std::string> keptOpen = calls.openFiles();
  ASSERT_FALSE(keptOpen.empty());

  calls.removed = true;
  // What the card shows when it is back must come from fresh reads.
  tree.card(0).setBusyPercent(64);
  const int ticksWhileGone = 3;
  for (int gone = 1; gone <= ticksWhileGone; ++gone) {
    SCOPED_TRACE("tick " + std::to_string(gone) + " while the card is gone");
    tick();
    ASSERT_EQ(frontEnd.errors.size(), static_cast<std::size_t>(gone));
    EXPECT_THAT(frontEnd.errors.back(), HasSubstr(missingGpu));
    EXPECT_EQ(frontEnd.statusTitles.size(), 2u) << "a title made up without figures";
    EXPECT_EQ(calls.openFiles(), std::set<std::string>{}) << "files of the gone card held open";
    ASSERT_NE(refreshTimer(), nullptr);
    EXPECT_TRUE(refreshTimer()->enabled());
  }
  EXPECT_GT(calls.failedReads, 0);

  // The source looks for its cards again within one rescan period of the reads succeeding; each
  // tick until then is reported like the others.
  calls.removed = false;
  const int opensWhileGone = calls.opens;
  const auto rescan = std::chrono::duration_cast<milliseconds>(
      platform_linux::AmdgpuStatisticsSource::rescanPeriod);
  const int ticksToRescan = static_cast<int>(rescan.count() / refreshTimer()->period()) + 1;
  int ticksBack = 0;
  std::size_t errorsExpected = ticksWhileGone;
  while (frontEnd.statusTitles.size() == 2 && ticksBack < ticksToRescan) {
    tick();
    ++ticksBack;
    if (frontEnd.statusTitles.size() == 2) ++errorsExpected;
    ASSERT_EQ(frontEnd.errors.size(), errorsExpected);
    EXPECT_THAT(frontEnd.errors.back(), HasSubstr(missingGpu));
  }
  ASSERT_EQ(frontEnd.statusTitles.size(), 3u)
      << "no figures " << ticksBack << " ticks after the card came back";
  EXPECT_EQ(frontEnd.statusTitles.back(),
            "Load:64%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM");
  EXPECT_GT(calls.opens, opensWhileGone);
  EXPECT_EQ(calls.openFiles(), keptOpen) << "not the files it had open before";

  // Back to keeping its files open: the next tick opens nothing.
  const int opensWhenBack = calls.opens;
  tick();
  EXPECT_EQ(frontEnd.statusTitles.size(), 4u);
  EXPECT_EQ(calls.opens, opensWhenBack);
  EXPECT_EQ(frontEnd.errors.size(), errorsExpected);
}

}  // namespace
