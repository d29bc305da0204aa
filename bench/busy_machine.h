#pragma once

// The fake machine every benchmark reads: one discrete amdgpu card and 500 processes, 20 of them
// DRM clients of the card, in a temporary folder (on tmpfs when TMPDIR names one).

#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_gpu_tree.h"

namespace bench {

class BusyMachine {
 public:
  static constexpr int processCount = 500;
  static constexpr int clientCount = 20;
  static constexpr const char* slot = "0000:03:00.0";

  BusyMachine() {
    card_ = &tree_.addDiscreteCard(0, slot);
    tree_.addConnector(0, "DP-1");
    for (int i = 0; i < processCount; ++i) {
      const int pid = 1000 + i * 7;
      tree_.addProcess(pid);
      tree_.setDescriptor(pid, 3, "socket:[" + std::to_string(40000 + i) + "]",
                          "pos:\t0\nflags:\t02\n");
      tree_.setDescriptor(pid, 4, "/usr/lib/locale/locale-archive", "pos:\t0\nflags:\t0100000\n");
      if (i % (processCount / clientCount) == 0) {
        auto& client = tree_.addDrmClient(pid, 12, slot);
        client.setEngineTime("gfx", 1000000)
            .setEngineTime("dec", 5000 + i)
            .setEngineTime("enc", 700);
        clients_.push_back(&client);
        fdinfoPaths_.push_back(root() + "/proc/" + std::to_string(pid) + "/fdinfo/12");
      }
    }
    const std::string device = root() + "/sys/class/drm/card0/device/";
    const std::string hwmon = device + "hwmon/hwmon2/";
    // What a query reads every time from this card (the first choice of each figure).
    attributePaths_ = {device + "power/runtime_status", hwmon + "freq1_input",
                       hwmon + "freq2_input",           hwmon + "temp1_input",
                       hwmon + "power1_average",        hwmon + "fan1_input",
                       device + "gpu_busy_percent"};
  }

  std::string root() const { return tree_.root().string(); }
  testing_support::FakeGpuTree& tree() { return tree_; }
  testing_support::FakeGpuTree::Card& card() { return *card_; }
  const std::vector<testing_support::FakeGpuTree::DrmClient*>& clients() const { return clients_; }
  const std::vector<std::string>& attributePaths() const { return attributePaths_; }
  const std::vector<std::string>& fdinfoPaths() const { return fdinfoPaths_; }

  // Figures read from a disk-backed folder measure the disk's cache, not the program.
  bool onTmpfs() const {
    struct statfs about {};
    return ::statfs(tree_.root().c_str(), &about) == 0 && about.f_type == TMPFS_MAGIC;
  }

 private:
  testing_support::FakeGpuTree tree_;
  testing_support::FakeGpuTree::Card* card_ = nullptr;
  std::vector<testing_support::FakeGpuTree::DrmClient*> clients_;
  std::vector<std::string> attributePaths_;
  std::vector<std::string> fdinfoPaths_;
};

// The one machine of a benchmark program, built on first use.
inline BusyMachine& machine() {
  static BusyMachine built;
  return built;
}

inline void warnUnlessOnTmpfs() {
  if (!machine().onTmpfs()) {
    std::fprintf(stderr, "warning: the fake machine at %s is not on tmpfs (set TMPDIR=/dev/shm)\n",
                 machine().root().c_str());
  }
}

}  // namespace bench
