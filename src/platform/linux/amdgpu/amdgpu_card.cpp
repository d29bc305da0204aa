#include "platform/linux/amdgpu/amdgpu_card.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/framework/file_calls.h"
#include "platform/linux/amdgpu/amdgpu_parse.h"

namespace platform_linux::amdgpu {

namespace {

// The first hwmon folder of a device by number ("<device>hwmon/hwmon<N>/"), or "" without one.
std::string firstHwmonFolder(const std::string& device, std::vector<std::string>& names) {
  std::optional<std::uint64_t> first;
  std::string folder;
  const std::string hwmonFolder = device + "hwmon/";
  if (!fw::fileCalls().listDirectory(hwmonFolder.c_str(), names)) return folder;
  for (const std::string& name : names) {
    const auto number = parseNumberedName(name, "hwmon");
    if (number && (!first || *number < *first)) {
      first = number;
      folder = hwmonFolder + name + "/";
    }
  }
  return folder;
}

// amdgpu shows the northbridge voltage (in1, labelled "vddnb") on APUs only and hides the memory
// clock (freq2) on them (the kernel's Documentation/gpu/amdgpu/thermal.rst); which attributes
// exist is fixed when the hwmon device is made, so listing them never reaches the driver.
bool looksIntegrated(const std::string& hwmon, std::vector<std::string>& names) {
  if (!fw::fileCalls().listDirectory(hwmon.c_str(), names)) return false;
  auto has = [&](std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  return has("in1_label") && !has("freq2_input");
}

CardKind kindOf(const std::string& device, std::vector<std::string>& names) {
  const std::string hwmon = firstHwmonFolder(device, names);
  // With DPM off or failed amdgpu registers no hwmon device (amdgpu_pm.c, amdgpu_pm_sysfs_init
  // returns before hwmon_device_register_with_groups when dpm_enabled is 0).
  if (hwmon.empty()) return CardKind::withoutFigures;
  return looksIntegrated(hwmon, names) ? CardKind::integrated : CardKind::discrete;
}

bool textIs(const ReadResult& read, std::string_view word) {
  return read.ok() && attributeWord(read.text) == word;
}

}  // namespace

Card::Card(std::string name, std::string pciSlot, const std::string& drmFolder,
           std::vector<std::string>& names)
    : name_(std::move(name)),
      pciSlot_(std::move(pciSlot)),
      device_(drmFolder + "/" + name_ + "/device/"),
      kind_(kindOf(device_, names)),
      runtimeStatus_(device_ + "power/runtime_status"),
      powerControl_(device_ + "power/control"),
      autosuspendDelay_(device_ + "power/autosuspend_delay_ms") {}

void Card::setConnectors(const std::vector<std::string>& drmNames, const std::string& drmFolder) {
  std::vector<std::string> connectors;
  const std::string prefix = name_ + "-";
  for (const std::string& name : drmNames) {
    if (name.starts_with(prefix)) connectors.push_back(name);
  }
  std::sort(connectors.begin(), connectors.end());
  if (connectors == connectorNames_) return;
  connectorNames_ = std::move(connectors);
  connectors_.clear();
  for (const std::string& name : connectorNames_) {
    const std::string folder = drmFolder + "/" + name + "/";
    connectors_.push_back({KeptOpenFile(folder + "status"), KeptOpenFile(folder + "enabled")});
  }
}

void Card::closeAll() {
  runtimeStatus_.close();
  powerControl_.close();
  autosuspendDelay_.close();
  for (Connector& connector : connectors_) {
    connector.status.close();
    connector.enabled.close();
  }
  for (KeptOpenFile* file :
       {&coreClock_, &coreLevels_, &memoryClock_, &memoryLevels_, &edgeTemperature_,
        &junctionTemperature_, &averagePower_, &inputPower_, &fan_, &busy_}) {
    *file = KeptOpenFile();
  }
  probed_ = false;
  last_.reset();
}

bool Card::probe(std::vector<char>& buffer, std::vector<std::string>& names) {
  const std::string hwmon = firstHwmonFolder(device_, names);
  // Without a hwmon folder every hwmon file is missing.
  auto inHwmon = [&](const char* name) {
    return hwmon.empty() ? KeptOpenFile() : KeptOpenFile(hwmon + name);
  };
  coreClock_ = inHwmon("freq1_input");
  memoryClock_ = inHwmon("freq2_input");
  edgeTemperature_ = inHwmon("temp1_input");
  junctionTemperature_ = inHwmon("temp2_input");
  averagePower_ = inHwmon("power1_average");
  inputPower_ = inHwmon("power1_input");
  fan_ = inHwmon("fan1_input");
  coreLevels_ = KeptOpenFile(device_ + "pp_dpm_sclk");
  memoryLevels_ = KeptOpenFile(device_ + "pp_dpm_mclk");
  busy_ = KeptOpenFile(device_ + "gpu_busy_percent");
  // The video engine is listed as UVD even when it is a VCN.
  const ReadResult major = readFileOnce(device_ + "ip_discovery/die/0/UVD/0/major", buffer);
  if (major.error == ENODEV) return false;
  videoMajor_ = major.ok() ? parseAttributeInteger(major.text).value_or(0) : 0;
  probed_ = true;
  return true;
}

CardStatus Card::status(std::vector<char>& buffer) {
  const ReadResult read = runtimeStatus_.read(buffer);
  if (read.error == ENODEV) return {CardState::gone, ENODEV};
  // No runtime power management (no such file) means never asleep; an unreadable state may be
  // sleep.
  if (read.error == ENOENT) return {};
  if (!read.ok()) return {CardState::unreadable, read.error};
  if (!isSuspended(read.text)) return {};
  last_.reset();
  return {CardState::asleep};
}

CardStatus Card::figures(TimePoint now, std::uint64_t anyEngineGain, std::vector<char>& buffer,
                         std::vector<std::string>& names, CardFigures& figures) {
  if (!probed_ && !probe(buffer, names)) return {CardState::gone, ENODEV};
  // Every read of a hwmon file or gpu_busy_percent takes the device's runtime-PM reference and, on
  // most kernels, marks it busy (amdgpu_pm.c: pm_runtime_mark_last_busy, then
  // pm_runtime_put_autosuspend), which restarts its autosuspend timer: read at every tick, an idle
  // card would never suspend. A card without a busy figure is judged by engine time alone.
  const bool idle = last_ && last_->busyPercent == 0 && anyEngineGain == 0;
  const auto period = idle ? restPeriod(buffer) : std::nullopt;
  if (period) {
    if (now - lastReadAt_ < *period) {
      figures = *last_;
      return {};
    }
    // The kernel may have begun suspending it since this query first looked, and where amdgpu_pm.c
    // reads sensors under pm_runtime_get_sync a sensor read would resume it.
    const CardStatus state = status(buffer);
    if (state.state != CardState::awake) return state;
  }
  CardFigures read;
  if (!readFigures(buffer, read)) return {CardState::gone, ENODEV};
  last_ = read;
  lastReadAt_ = now;
  figures = read;
  return {};
}

std::optional<std::chrono::nanoseconds> Card::restPeriod(std::vector<char>& buffer) {
  // power/control "auto" lets the driver suspend the device at run time; "on" keeps it awake
  // (the driver core's drivers/base/power/sysfs.c). Without it the card never suspends.
  if (!textIs(powerControl_.read(buffer), "auto")) return std::nullopt;
  // A negative delay (no integer here) stops autosuspend altogether.
  const ReadResult delayText = autosuspendDelay_.read(buffer);
  const auto delayMs = delayText.ok() ? parseAttributeInteger(delayText.text) : std::nullopt;
  if (!delayMs || *delayMs > static_cast<std::uint64_t>(longestRestingDelay.count())) {
    return std::nullopt;
  }
  for (Connector& connector : connectors_) {
    if (drivesDisplay(connector, buffer)) return std::nullopt;
  }
  const std::chrono::nanoseconds delay = std::chrono::milliseconds(*delayMs);
  // rpm_suspend (drivers/base/power/runtime.c) arms the suspend timer to expire anywhere up to a
  // quarter of the delay late ("a slack of 25% to gather wakeups"), and the timer only queues the
  // suspend on a work queue.
  return delay + delay / 4 + restMargin;
}

bool Card::drivesDisplay(Connector& connector, std::vector<char>& buffer) {
  // amdgpu refuses to runtime-suspend while any connector's status is "connected", whether or not
  // it is lit (amdgpu_drv.c, amdgpu_runtime_idle_check_display). Reading status hands out the
  // cached state and never probes (drm_sysfs.c, status_show); only writing it does.
  const ReadResult status = connector.status.read(buffer);
  if (!status.ok() || attributeWord(status.text) == "connected") return true;
  // "enabled" says whether it drives a display (drm_sysfs.c, enabled_show); one that cannot be
  // told counts as driving one.
  return !textIs(connector.enabled.read(buffer), "disabled");
}

bool Card::readFigures(std::vector<char>& buffer, CardFigures& figures) {
  bool gone = false;
  auto scaled = [&](KeptOpenFile& file, std::uint64_t divisor) -> std::optional<std::int64_t> {
    const ReadResult read = file.read(buffer);
    gone = gone || read.error == ENODEV;
    if (!read.ok()) return std::nullopt;
    const auto value = parseAttributeInteger(read.text);
    return value ? divideRounded(*value, divisor) : std::nullopt;
  };
  auto currentLevel = [&](KeptOpenFile& file) -> std::optional<std::int64_t> {
    const ReadResult read = file.read(buffer);
    gone = gone || read.error == ENODEV;
    return read.ok() ? parseCurrentDpmLevel(read.text) : std::nullopt;
  };
  // The fallbacks are opened only when the first choice gives nothing; a figure the card has no
  // sensor for (amdgpu hides fan1_input on APUs and fanless cards, freq2_input on APUs) is 0.
  constexpr std::uint64_t hertzPerMegahertz = 1000000;
  auto core = scaled(coreClock_, hertzPerMegahertz);
  figures.coreClockMhz = (core ? core : currentLevel(coreLevels_)).value_or(0);
  auto memory = scaled(memoryClock_, hertzPerMegahertz);
  figures.memoryClockMhz = (memory ? memory : currentLevel(memoryLevels_)).value_or(0);
  constexpr std::uint64_t millidegreesPerDegree = 1000;
  auto temperature = scaled(edgeTemperature_, millidegreesPerDegree);
  figures.temperatureC =
      (temperature ? temperature : scaled(junctionTemperature_, millidegreesPerDegree)).value_or(0);
  // Older APUs have power1_input only.
  constexpr std::uint64_t microwattsPerWatt = 1000000;
  auto power = scaled(averagePower_, microwattsPerWatt);
  figures.powerW = (power ? power : scaled(inputPower_, microwattsPerWatt)).value_or(0);
  figures.fanRpm = scaled(fan_, 1).value_or(0);
  // Some cards have no load sensor behind gpu_busy_percent (si_dpm_read_sensor has none).
  figures.busyPercent = scaled(busy_, 1).value_or(0);
  return !gone;
}

}  // namespace platform_linux::amdgpu
