/*
 * Builds a throwaway folder tree under a temporary root that imitates the sysfs and procfs layout
 * of GPU cards, their hwmon sensors, display connectors and processes holding DRM descriptors, so
 * tests can point the program at it. FakeGpuTree owns the Cards, keyed by number, and the
 * DrmClients; Card setters write attribute files under the card's PCI device folder or its hwmon
 * folder and return the card so calls chain. A DrmClient keeps its engine times and the (pid, fd)
 * pairs it is open at, and rewrites the fdinfo of every pair after any change, taking its driver
 * line from the tree's cards. Closing a descriptor or removing a process first drops the pairs
 * from every client, so a later client write cannot bring the files back. The destructor removes
 * the whole root.
 */
#include "fake_gpu_tree.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Unsigned and signed overloads both print decimal with the trailing newline sysfs attributes end
// in, e.g. 45 becomes "45\n".
std::string line(std::uint64_t value) { return std::to_string(value) + "\n"; }
std::string line(std::int64_t value) { return std::to_string(value) + "\n"; }

// Empties a file before removing it: a reader holding it open then reads nothing, the nearest a
// plain folder comes to /proc refusing the descriptor of a closed file or an exited process.
void emptyAndRemove(const fs::path& path) {
  // Errors are ignored, so an absent path is simply left absent; only a regular file is truncated,
  // a link or folder is just removed.
  std::error_code ignored;
  if (fs::is_regular_file(path, ignored)) fs::resize_file(path, 0, ignored);
  fs::remove(path, ignored);
}

// The old entry is removed first because create_symlink fails on an existing path; that call takes
// no error code, so a failure still throws.
void replaceLink(const fs::path& link, const fs::path& target) {
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

}  // namespace

// Truncating and rewriting keeps the same file, so a reader that already holds it open sees the
// new bytes on its next read; binary mode writes NUL and carriage-return bytes exactly as given.
// Throws if the file cannot be opened or written.
void writeFileInPlace(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// --- Card ------------------------------------------------------------------------------------

fs::path FakeGpuTree::Card::deviceFolder() const { return device_; }

// The hwmon folder is numbered card number plus two, e.g. card 0 gets hwmon/hwmon2, and is created
// on every call, so even removeHwmonFile leaves the folder in place.
fs::path FakeGpuTree::Card::hwmonFolder() const {
  fs::path folder = device_ / "hwmon" / ("hwmon" + std::to_string(number_ + 2));
  fs::create_directories(folder);
  return folder;
}

// The power setters take bare words and add the newline themselves.
FakeGpuTree::Card& FakeGpuTree::Card::setRuntimeStatus(const std::string& status) {
  return setDeviceFile("power/runtime_status", status + "\n");
}
FakeGpuTree::Card& FakeGpuTree::Card::setPowerControl(const std::string& control) {
  return setDeviceFile("power/control", control + "\n");
}
FakeGpuTree::Card& FakeGpuTree::Card::setAutosuspendDelay(const std::string& milliseconds) {
  return setDeviceFile("power/autosuspend_delay_ms", milliseconds + "\n");
}
// Clock inputs are in hertz, the values are in millidegrees or microwatts as their parameter names
// say.
FakeGpuTree::Card& FakeGpuTree::Card::setCoreClockHz(std::uint64_t hertz) {
  return setHwmonFile("freq1_input", line(hertz));
}
FakeGpuTree::Card& FakeGpuTree::Card::setMemoryClockHz(std::uint64_t hertz) {
  return setHwmonFile("freq2_input", line(hertz));
}
FakeGpuTree::Card& FakeGpuTree::Card::setEdgeTemperature(std::int64_t millidegrees) {
  return setHwmonFile("temp1_input", line(millidegrees));
}
FakeGpuTree::Card& FakeGpuTree::Card::setJunctionTemperature(std::int64_t millidegrees) {
  return setHwmonFile("temp2_input", line(millidegrees));
}
FakeGpuTree::Card& FakeGpuTree::Card::setAveragePower(std::uint64_t microwatts) {
  return setHwmonFile("power1_average", line(microwatts));
}
FakeGpuTree::Card& FakeGpuTree::Card::setInputPower(std::uint64_t microwatts) {
  return setHwmonFile("power1_input", line(microwatts));
}
FakeGpuTree::Card& FakeGpuTree::Card::setFanRpm(std::uint64_t rpm) {
  return setHwmonFile("fan1_input", line(rpm));
}
FakeGpuTree::Card& FakeGpuTree::Card::setBusyPercent(std::uint64_t percent) {
  return setDeviceFile("gpu_busy_percent", line(percent));
}
// Level text is written exactly as given, with no newline added, so callers control every line
// ending.
FakeGpuTree::Card& FakeGpuTree::Card::setCoreClockLevels(const std::string& text) {
  return setDeviceFile("pp_dpm_sclk", text);
}
FakeGpuTree::Card& FakeGpuTree::Card::setMemoryClockLevels(const std::string& text) {
  return setDeviceFile("pp_dpm_mclk", text);
}
// Only die 0, UVD instance 0 is written.
FakeGpuTree::Card& FakeGpuTree::Card::setVideoMajor(int major) {
  return setDeviceFile("ip_discovery/die/0/UVD/0/major", std::to_string(major) + "\n");
}

// relativePath may name subfolders; writeFileInPlace creates them.
FakeGpuTree::Card& FakeGpuTree::Card::setDeviceFile(const std::string& relativePath,
                                                    const std::string& bytes) {
  writeFileInPlace(device_ / relativePath, bytes);
  return *this;
}

FakeGpuTree::Card& FakeGpuTree::Card::setHwmonFile(const std::string& name,
                                                   const std::string& bytes) {
  writeFileInPlace(hwmonFolder() / name, bytes);
  return *this;
}

// Removing an absent file is not an error.
FakeGpuTree::Card& FakeGpuTree::Card::removeDeviceFile(const std::string& relativePath) {
  std::error_code ignored;
  fs::remove(device_ / relativePath, ignored);
  return *this;
}

FakeGpuTree::Card& FakeGpuTree::Card::removeHwmonFile(const std::string& name) {
  std::error_code ignored;
  fs::remove(hwmonFolder() / name, ignored);
  return *this;
}

// --- DrmClient -------------------------------------------------------------------------------

FakeGpuTree::DrmClient& FakeGpuTree::DrmClient::setEngineTime(const std::string& engine,
                                                              std::uint64_t nanoseconds) {
  // Every change is written at once, so each descriptor's fdinfo stays current.
  engines_[engine] = nanoseconds;
  write();
  return *this;
}

// An engine not yet set starts at zero through the map's operator[], e.g. adding 5 and then 7
// gives 12.
FakeGpuTree::DrmClient& FakeGpuTree::DrmClient::addEngineTime(const std::string& engine,
                                                              std::uint64_t nanoseconds) {
  return setEngineTime(engine, engines_[engine] + nanoseconds);
}

// addProcess does nothing for a known process; every pair is rewritten, not only the new one.
FakeGpuTree::DrmClient& FakeGpuTree::DrmClient::alsoOpenAt(int pid, int fd) {
  tree_->addProcess(pid);
  descriptors_.emplace_back(pid, fd);
  write();
  return *this;
}

// The driver defaults to "amdgpu" when no card has the client's slot; with several matches the
// highest card number wins, since the map is walked in order.
std::string FakeGpuTree::DrmClient::fdinfo() const {
  std::string driver = "amdgpu";
  for (const auto& [number, card] : tree_->cards_) {
    if (card->pciSlot() == pciSlot_) driver = card->driver_;
  }
  std::string text = "pos:\t0\nflags:\t02100002\nmnt_id:\t26\nino:\t1079\n";
  text += "drm-driver:\t" + driver + "\n";
  text += "drm-client-id:\t" + std::to_string(id_) + "\n";
  text += "drm-pdev:\t" + pciSlot_ + "\n";
  // pasid is 32768 plus the client id, e.g. 32769 for the first client.
  text += "pasid:\t" + std::to_string(32768 + id_) + "\n";
  text += "drm-memory-vram:\t1024 KiB\ndrm-memory-gtt:\t2048 KiB\ndrm-memory-cpu:\t0 KiB\n";
  text += "amd-memory-visible-vram:\t0 KiB\n";
  for (const auto& [engine, nanoseconds] : engines_) {
    // Zero-time engines are left out, so setting an engine to 0 removes its line.
    if (nanoseconds != 0)
      text += "drm-engine-" + engine + ":\t" + std::to_string(nanoseconds) + " ns\n";
  }
  return text;
}

// Each pair gets a link to the client's device node and the same fdinfo text.
void FakeGpuTree::DrmClient::write() const {
  const std::string text = fdinfo();
  for (const auto& [pid, fd] : descriptors_) tree_->setDescriptor(pid, fd, device_, text);
}

// --- FakeGpuTree -----------------------------------------------------------------------------

FakeGpuTree::FakeGpuTree() {
  // mkdtemp replaces the X characters in the buffer itself, which is why root_ is taken from
  // pattern afterwards.
  std::string pattern = (fs::temp_directory_path() / "kelvarin-gpu-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  root_ = pattern;
  // This entry makes sys/class/drm exist with no cards and is one entry there that is not a card.
  writeFileInPlace(root_ / "sys/class/drm/version", "drm 1.1.0 20060810\n");
  // Entries of /proc that are not processes.
  writeFileInPlace(root_ / "proc/cpuinfo", "processor\t: 0\n");
  // A numbered-looking link and a folder that are not process folders, beside the numbered ones
  // added later.
  fs::create_directories(root_ / "proc/sys");
  fs::create_symlink("1", root_ / "proc/self");
}

// Removal errors are ignored so the destructor never throws.
FakeGpuTree::~FakeGpuTree() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// The dev file gets major 226 and the card number as minor, the device link climbs from drm/cardN
// back to the PCI folder, and the render node is numbered 128 plus the card number, e.g. card 1
// gets renderD129.
FakeGpuTree::Card& FakeGpuTree::addCard(int number, const std::string& pciSlot,
                                        const std::string& driver) {
  const std::string name = "card" + std::to_string(number);
  const fs::path pciDevice = root_ / "sys/devices/pci0000:00" / pciSlot;
  const fs::path cardFolder = pciDevice / "drm" / name;
  fs::create_directories(cardFolder);
  writeFileInPlace(cardFolder / "dev", "226:" + std::to_string(number) + "\n");
  replaceLink(cardFolder / "device", fs::path("../../..") / pciSlot);
  replaceLink(root_ / "sys/class/drm" / name,
              fs::path("../../devices/pci0000:00") / pciSlot / "drm" / name);
  const std::string render = "renderD" + std::to_string(128 + number);
  fs::create_directories(pciDevice / "drm" / render);
  replaceLink(root_ / "sys/class/drm" / render,
              fs::path("../../devices/pci0000:00") / pciSlot / "drm" / render);

  auto card = std::unique_ptr<Card>(new Card(pciDevice, number, pciSlot, driver));
  card->setDeviceFile("uevent",
                      "DRIVER=" + driver + "\nPCI_CLASS=30000\nPCI_ID=1002:73BF\n" +
                          "PCI_SUBSYS_ID=1002:0E3A\nPCI_SLOT_NAME=" + pciSlot +
                          "\nMODALIAS=pci:v00001002d000073BFsv00001002sd00000E3Abc03sc00i00\n");
  // Every new card starts with runtime status "active".
  card->setRuntimeStatus("active");
  // The reference is taken before the move; moving the unique_ptr keeps the card at the same
  // address.
  Card& added = *card;
  cards_[number] = std::move(card);
  return added;
}

FakeGpuTree::Card& FakeGpuTree::addAmdgpuCard(int number, const std::string& pciSlot) {
  return addCard(number, pciSlot, "amdgpu");
}

FakeGpuTree::Card& FakeGpuTree::addDiscreteCard(int number, const std::string& pciSlot) {
  Card& card = addAmdgpuCard(number, pciSlot);
  // Figures are scaled to sysfs units: MHz times 1000000 to hertz, degrees times 1000 to
  // millidegrees, watts times 1000000 to microwatts; junction is 7 degrees above edge and input
  // power 1 W above average.
  const Figures& f = discreteFigures;
  card.setHwmonFile("name", "amdgpu\n")
      .setHwmonFile("freq1_label", "sclk\n")
      .setCoreClockHz(static_cast<std::uint64_t>(f.coreClockMhz) * 1000000)
      .setHwmonFile("freq2_label", "mclk\n")
      .setMemoryClockHz(static_cast<std::uint64_t>(f.memoryClockMhz) * 1000000)
      .setHwmonFile("temp1_label", "edge\n")
      .setEdgeTemperature(f.temperatureC * 1000)
      .setHwmonFile("temp2_label", "junction\n")
      .setJunctionTemperature((f.temperatureC + 7) * 1000)
      .setAveragePower(static_cast<std::uint64_t>(f.powerW) * 1000000)
      .setInputPower(static_cast<std::uint64_t>(f.powerW + 1) * 1000000)
      .setFanRpm(static_cast<std::uint64_t>(f.fanRpm))
      .setBusyPercent(static_cast<std::uint64_t>(f.busyPercent))
      .setHwmonFile("in0_label", "vddgfx\n")
      .setHwmonFile("in0_input", "862\n")
      .setCoreClockLevels("0: 500Mhz \n1: 1800Mhz *\n2: 2500Mhz \n")
      .setMemoryClockLevels("0: 96Mhz \n1: 456Mhz \n2: 875Mhz *\n3: 1000Mhz \n")
      .setVideoMajor(3)
      // amdgpu turns runtime PM on for a discrete card that can power down, with a 5 s delay.
      .setPowerControl("auto")
      .setAutosuspendDelay("5000");
  return card;
}

// An APU card gets no memory clock, junction temperature, fan or average power, and its level list
// starts with an "S:" entry.
FakeGpuTree::Card& FakeGpuTree::addApuCard(int number, const std::string& pciSlot) {
  Card& card = addAmdgpuCard(number, pciSlot);
  const Figures& f = apuFigures;
  card.setHwmonFile("name", "amdgpu\n")
      .setHwmonFile("freq1_label", "sclk\n")
      .setCoreClockHz(static_cast<std::uint64_t>(f.coreClockMhz) * 1000000)
      .setHwmonFile("temp1_label", "edge\n")
      .setEdgeTemperature(f.temperatureC * 1000)
      .setHwmonFile("in0_label", "vddgfx\n")
      .setHwmonFile("in0_input", "1100\n")
      .setHwmonFile("in1_label", "vddnb\n")
      .setHwmonFile("in1_input", "780\n")
      .setInputPower(static_cast<std::uint64_t>(f.powerW) * 1000000)
      .setBusyPercent(static_cast<std::uint64_t>(f.busyPercent))
      .setCoreClockLevels("S: 19Mhz \n0: 400Mhz \n1: 1100Mhz *\n2: 2200Mhz \n")
      .setVideoMajor(4);
  return card;
}

// Busy at 99 marks a value that only shows if a card of another driver is read.
FakeGpuTree::Card& FakeGpuTree::addOtherCard(int number, const std::string& pciSlot,
                                             const std::string& driver) {
  return addCard(number, pciSlot, driver).setBusyPercent(99);
}

// True gives "connected" and "enabled", false gives "disconnected" and "disabled".
void FakeGpuTree::addConnector(int cardNumber, const std::string& name, bool drivesDisplay) {
  addConnector(cardNumber, name, drivesDisplay ? "connected" : "disconnected",
               drivesDisplay ? "enabled" : "disabled");
}

void FakeGpuTree::addConnector(int cardNumber, const std::string& name, const std::string& status,
                               const std::string& enabled) {
  // The owner is looked up before the local string named card shadows the method; an unknown
  // number throws before anything is written.
  const Card& owner = card(cardNumber);
  const std::string card = "card" + std::to_string(cardNumber);
  const std::string connector = card + "-" + name;
  const fs::path folder = owner.deviceFolder() / "drm" / card / connector;
  writeFileInPlace(folder / "status", status + "\n");
  writeFileInPlace(folder / "enabled", enabled + "\n");
  writeFileInPlace(folder / "uevent", "DEVTYPE=drm_connector\n");
  replaceLink(root_ / "sys/class/drm" / connector,
              fs::path("../../devices/pci0000:00") / owner.pciSlot() / "drm" / card / connector);
}

// Throws out_of_range naming the number when no such card was added.
FakeGpuTree::Card& FakeGpuTree::card(int number) {
  auto found = cards_.find(number);
  if (found == cards_.end()) throw std::out_of_range("no fake card " + std::to_string(number));
  return *found->second;
}

fs::path FakeGpuTree::processFolder(int pid) const { return root_ / "proc" / std::to_string(pid); }

// An existing folder is left as it is, so repeat calls do not reset comm or descriptors; a new
// process gets descriptors 0 to 2 on /dev/null with non-DRM fdinfo.
void FakeGpuTree::addProcess(int pid) {
  const fs::path folder = processFolder(pid);
  if (fs::exists(folder)) return;
  fs::create_directories(folder / "fd");
  fs::create_directories(folder / "fdinfo");
  writeFileInPlace(folder / "comm", "process" + std::to_string(pid) + "\n");
  for (int fd = 0; fd <= 2; ++fd) {
    // setDescriptor calls addProcess again, which returns at once because the folder was just
    // created.
    setDescriptor(pid, fd, "/dev/null", "pos:\t0\nflags:\t0100002\nmnt_id:\t25\nino:\t5\n");
  }
}

// The render node comes from the card with a matching slot, else renderD128; client ids count up
// from 1 by position and are never reused, since clients_ only grows.
FakeGpuTree::DrmClient& FakeGpuTree::addDrmClient(int pid, int fd, const std::string& pciSlot) {
  std::string device = "/dev/dri/renderD128";
  for (const auto& [number, card] : cards_) {
    if (card->pciSlot() == pciSlot) device = "/dev/dri/renderD" + std::to_string(128 + number);
  }
  clients_.push_back(std::unique_ptr<DrmClient>(
      new DrmClient(*this, static_cast<std::uint64_t>(clients_.size() + 1), pciSlot, device)));
  DrmClient& client = *clients_.back();
  client.alsoOpenAt(pid, fd);
  return client;
}

void FakeGpuTree::setDescriptor(int pid, int fd, const std::string& linkTarget,
                                const std::string& fdinfo) {
  addProcess(pid);
  const fs::path folder = processFolder(pid);
  const std::string name = std::to_string(fd);
  std::error_code ignored;
  // The link is replaced only when its target differs, so rewriting fdinfo keeps the existing
  // link.
  if (fs::read_symlink(folder / "fd" / name, ignored) != fs::path(linkTarget)) {
    replaceLink(folder / "fd" / name, linkTarget);
  }
  writeFileInPlace(folder / "fdinfo" / name, fdinfo);
}

// A negative fd drops every pair of that pid.
void FakeGpuTree::forgetDescriptors(int pid, int fd) {
  for (auto& client : clients_) {
    std::erase_if(client->descriptors_, [&](const std::pair<int, int>& descriptor) {
      return descriptor.first == pid && (fd < 0 || descriptor.second == fd);
    });
  }
}

// Pairs are forgotten first, so no later client write recreates these files.
void FakeGpuTree::closeDescriptor(int pid, int fd) {
  forgetDescriptors(pid, fd);
  const fs::path folder = processFolder(pid);
  const std::string name = std::to_string(fd);
  std::error_code ignored;
  fs::remove(folder / "fd" / name, ignored);
  emptyAndRemove(folder / "fdinfo" / name);
}

// Only the fdinfo file goes; the fd link and the client pairs stay, so any later client write
// restores it.
void FakeGpuTree::removeFdinfo(int pid, int fd) {
  emptyAndRemove(processFolder(pid) / "fdinfo" / std::to_string(fd));
}

void FakeGpuTree::removeProcess(int pid) {
  forgetDescriptors(pid, -1);
  const fs::path folder = processFolder(pid);
  std::error_code ignored;
  // Each fdinfo is emptied before the folder is removed, since a reader may hold one open; with no
  // fdinfo folder the loop runs zero times.
  for (const auto& entry : fs::directory_iterator(folder / "fdinfo", ignored)) {
    emptyAndRemove(entry.path());
  }
  fs::remove_all(folder, ignored);
}

}  // namespace testing_support
