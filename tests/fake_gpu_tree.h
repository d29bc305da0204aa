#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh temporary folder that stands in for "/" (what KELVARIN_ROOT names), holding the parts of
// /sys and /proc the amdgpu statistics source reads. The folder goes with the object.
//
// Laid out as on a real machine:
//   sys/devices/pci0000:00/<slot>/                      a card's PCI device, "device/" below
//   sys/devices/pci0000:00/<slot>/drm/card<N>/           the DRM card
//   sys/class/drm/card<N> -> ../../devices/pci0000:00/<slot>/drm/card<N>
//   sys/class/drm/card<N>/device -> ../../../<slot>
//   proc/<pid>/fd/<fd> -> /dev/dri/renderD<128+N>       absolute and dangling, as the kernel shows
//   it proc/<pid>/fdinfo/<fd>
//
// Every setter writes its file at once, in place (same inode), so a reader that keeps the file
// open sees the new value at its next read, as with sysfs. Numbers are written in the kernel's
// units as decimal text with a trailing newline.
//
//   FakeGpuTree tree;
//   auto& card = tree.addDiscreteCard(0, "0000:03:00.0");      // accelerator index 0
//   auto& player = tree.addDrmClient(4242, 17, "0000:03:00.0");
//   // run with KELVARIN_ROOT=tree.root(); later:
//   card.setBusyPercent(80);
//   player.addEngineTime("dec", 2'000'000);                      // decoder busy since the last
//   query
class FakeGpuTree {
 public:
  // The figures of the preset cards, in the units of the statistics dictionary.
  struct Figures {
    std::int64_t coreClockMhz;
    std::int64_t memoryClockMhz;
    std::int64_t temperatureC;
    std::int64_t powerW;
    std::int64_t fanRpm;
    std::int64_t busyPercent;
  };
  // addDiscreteCard writes these in hwmon and device files, and pp_dpm_* files whose current
  // levels (1800 and 875 MHz) differ from the hwmon clocks, so a wrong fallback shows.
  static constexpr Figures discreteFigures{2100, 1000, 45, 35, 1200, 7};
  // addApuCard writes these; it has no fan and no memory clock (fanRpm and memoryClockMhz unused).
  static constexpr Figures apuFigures{1100, 0, 51, 9, 0, 23};

  // One card's files. Paths given to the raw setters are relative to device/ or to the hwmon
  // folder.
  class Card {
   public:
    int number() const { return number_; }
    const std::string& pciSlot() const { return pciSlot_; }
    // card<N>/device, the PCI device folder.
    std::filesystem::path deviceFolder() const;
    // device/hwmon/hwmon<N+2>; created on first use.
    std::filesystem::path hwmonFolder() const;

    Card& setRuntimeStatus(const std::string& status);           // device/power/runtime_status
    Card& setPowerControl(const std::string& control);           // device/power/control
    Card& setAutosuspendDelay(const std::string& milliseconds);  // power/autosuspend_delay_ms
    Card& setCoreClockHz(std::uint64_t hertz);                   // hwmon freq1_input
    Card& setMemoryClockHz(std::uint64_t hertz);                 // hwmon freq2_input
    Card& setEdgeTemperature(std::int64_t millidegrees);         // hwmon temp1_input
    Card& setJunctionTemperature(std::int64_t millidegrees);     // hwmon temp2_input
    Card& setAveragePower(std::uint64_t microwatts);             // hwmon power1_average
    Card& setInputPower(std::uint64_t microwatts);               // hwmon power1_input
    Card& setFanRpm(std::uint64_t rpm);                          // hwmon fan1_input
    Card& setBusyPercent(std::uint64_t percent);                 // device/gpu_busy_percent
    Card& setCoreClockLevels(const std::string& text);    // device/pp_dpm_sclk, bytes as given
    Card& setMemoryClockLevels(const std::string& text);  // device/pp_dpm_mclk, bytes as given
    Card& setVideoMajor(int major);                       // device/ip_discovery/die/0/UVD/0/major

    // Any file, bytes exactly as given (no newline added); folders are created as needed.
    Card& setDeviceFile(const std::string& relativePath, const std::string& bytes);
    Card& setHwmonFile(const std::string& name, const std::string& bytes);
    Card& removeDeviceFile(const std::string& relativePath);
    Card& removeHwmonFile(const std::string& name);

   private:
    friend class FakeGpuTree;
    Card(std::filesystem::path device, int number, std::string pciSlot, std::string driver)
        : device_(std::move(device)),
          number_(number),
          pciSlot_(std::move(pciSlot)),
          driver_(std::move(driver)) {}
    std::filesystem::path device_;
    int number_;
    std::string pciSlot_;
    std::string driver_;
  };

  // A DRM client: an open file on /dev/dri/ whose fdinfo reports cumulative engine busy times.
  class DrmClient {
   public:
    std::uint64_t id() const { return id_; }
    // Sets an engine's cumulative busy time ("dec", "jpeg", "enc", "enc_1", "gfx", ...) in
    // nanoseconds; 0 leaves its line out, as the kernel does.
    DrmClient& setEngineTime(const std::string& engine, std::uint64_t nanoseconds);
    // Adds to an engine's busy time.
    DrmClient& addEngineTime(const std::string& engine, std::uint64_t nanoseconds);
    // Shows the same client at one more descriptor (a dup, or a child that inherited it); the
    // process is added when missing.
    DrmClient& alsoOpenAt(int pid, int fd);

   private:
    friend class FakeGpuTree;
    DrmClient(FakeGpuTree& tree, std::uint64_t id, std::string pciSlot, std::string device)
        : tree_(&tree), id_(id), pciSlot_(std::move(pciSlot)), device_(std::move(device)) {}
    void write() const;
    std::string fdinfo() const;
    FakeGpuTree* tree_;
    std::uint64_t id_;
    std::string pciSlot_;
    std::string device_;
    std::map<std::string, std::uint64_t> engines_;
    std::vector<std::pair<int, int>> descriptors_;
  };

  FakeGpuTree();
  ~FakeGpuTree();
  FakeGpuTree(const FakeGpuTree&) = delete;
  FakeGpuTree& operator=(const FakeGpuTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // --- cards -------------------------------------------------------------------------------
  // An amdgpu card: device/uevent (DRIVER=amdgpu, PCI_SLOT_NAME=<slot>) and
  // device/power/runtime_status "active"; no other attribute.
  Card& addAmdgpuCard(int number, const std::string& pciSlot);
  // An amdgpu card with every file: discreteFigures in the first-choice files; temp2_input 7 C
  // and power1_input 1 W above them; in0 (vddgfx) only; pp_dpm_sclk/mclk current at 1800/875 MHz;
  // video engine major version 3; runtime PM on (power/control "auto", autosuspend delay 5000 ms).
  // A line front-end shows it as
  // "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM".
  Card& addDiscreteCard(int number, const std::string& pciSlot);
  // An amdgpu APU (apuFigures), laid out as amdgpu shows one: hwmon freq1_input, temp1_input,
  // power1_input, in0 (vddgfx) and in1 (vddnb, APUs only); gpu_busy_percent; pp_dpm_sclk with an
  // "S:" line; no fan1_input and no freq2_input (hidden on APUs); video engine major version 4;
  // no runtime PM files beyond runtime_status.
  Card& addApuCard(int number, const std::string& pciSlot);
  // A card of another driver ("i915", "nouveau", ...) with a full uevent and a busy percent file.
  Card& addOtherCard(int number, const std::string& pciSlot, const std::string& driver);
  // A connector of a card, sys/class/drm/card<N>-<name> (for example "DP-1"), with its "status"
  // ("connected", "disconnected" or "unknown", whether a monitor is attached) and "enabled"
  // ("enabled" or "disabled", whether the desktop lights it) as given; called again for the same
  // connector, it rewrites both in place.
  void addConnector(int cardNumber, const std::string& name, const std::string& status,
                    const std::string& enabled);
  // The same, driving a display ("connected", "enabled") or not ("disconnected", "disabled").
  void addConnector(int cardNumber, const std::string& name, bool drivesDisplay = true);
  // The card added with that number.
  Card& card(int number);

  // --- processes ---------------------------------------------------------------------------
  // A process with descriptors 0-2 open on /dev/null and fdinfo for each; nothing on /dev/dri.
  // Does nothing when the process exists.
  void addProcess(int pid);
  // A new DRM client of the card at pciSlot, open in process pid (added when missing) at fd, with
  // no engine time yet. Client ids count up from 1 in order of creation.
  DrmClient& addDrmClient(int pid, int fd, const std::string& pciSlot);
  // Any descriptor: its link target and its fdinfo bytes exactly as given.
  void setDescriptor(int pid, int fd, const std::string& linkTarget, const std::string& fdinfo);
  // Removes one descriptor's link and fdinfo, as when the process closes it; a client's setters no
  // longer write there. The fdinfo file is
  // emptied first, so a reader that kept it open finds nothing there, as /proc would refuse it.
  void closeDescriptor(int pid, int fd);
  // Removes fdinfo/<fd> only, leaving the link: a descriptor whose usage cannot be read.
  void removeFdinfo(int pid, int fd);
  // Removes the process's folder, as when it exits (its fdinfo files emptied first, as above).
  void removeProcess(int pid);

 private:
  std::filesystem::path processFolder(int pid) const;
  // Stops clients rewriting a closed descriptor (every descriptor of pid when fd < 0).
  void forgetDescriptors(int pid, int fd);
  Card& addCard(int number, const std::string& pciSlot, const std::string& driver);

  std::filesystem::path root_;
  std::map<int, std::unique_ptr<Card>> cards_;
  std::vector<std::unique_ptr<DrmClient>> clients_;
};

// Writes bytes to path in place (truncating, same inode), creating its folders.
void writeFileInPlace(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testing_support
