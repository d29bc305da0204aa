#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Pure functions from the kernel's texts to values: no files, no state.
namespace platform_linux::amdgpu {

// A sysfs integer attribute as the kernel writes it: decimal digits and one newline. Anything
// else (empty, no newline, spaces, a sign, other characters, more than 64 bits) gives nothing.
std::optional<std::uint64_t> parseAttributeInteger(std::string_view text);

// value / divisor rounded to the nearest whole number (halves up); nothing when the result does
// not fit a signed 64-bit integer.
std::optional<std::int64_t> divideRounded(std::uint64_t value, std::uint64_t divisor);

// a + b, held at the largest value rather than wrapping.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b);

// The current level of a pp_dpm_* text in MHz: the number just before "Mhz" on the first line that
// holds "*". Lines may carry an index ("1: 1800Mhz *"), none ("   400Mhz *") or "S:".
std::optional<std::int64_t> parseCurrentDpmLevel(std::string_view text);

// A one-word attribute ("auto", "enabled") without the newline the kernel ends it with.
std::string_view attributeWord(std::string_view text);

// Whether a device/power/runtime_status text says the device sleeps (or is going to sleep, when a
// read would wake it again just the same).
bool isSuspended(std::string_view runtimeStatus);

// The fields of a device/uevent text this source needs; empty views when absent.
struct DeviceIdentity {
  std::string_view driver;
  std::string_view pciSlot;
};
DeviceIdentity parseUevent(std::string_view text);

// N for a DRM card entry "card<N>" (digits only; connectors such as "card0-DP-1" give nothing), and
// the same for "hwmon<N>".
std::optional<std::uint64_t> parseNumberedName(std::string_view name, std::string_view prefix);

// A whole decimal number with nothing around it (a pid or a descriptor in /proc).
std::optional<std::uint64_t> parseDecimal(std::string_view text);

// The DRM client usage in an fdinfo text, in the common keys of the kernel's
// Documentation/gpu/drm-usage-stats.rst, which amdgpu prints from Linux 5.19 on; the older
// amdgpu-only format (5.14 to 5.18) names no client and gives nothing here. Engine times are
// cumulative nanoseconds, 0 when the kernel left the line out. pciSlot views the text it was
// parsed from.
struct DrmUsage {
  std::uint64_t clientId = 0;
  std::string_view pciSlot;
  std::uint64_t decode = 0;
  std::uint64_t jpeg = 0;
  std::uint64_t encode = 0;
  std::uint64_t encodeLowLatency = 0;
  // Every drm-engine-<name> time summed (graphics, compute, copy and video engines alike).
  std::uint64_t allEngines = 0;
};
// Nothing unless the text names both a client id and a PCI device, or when one of the video
// engine lines is malformed (its time would be misread as a jump). Other engines' lines that are
// not "<uint> ns" are left out of allEngines.
std::optional<DrmUsage> parseDrmFdinfo(std::string_view text);

}  // namespace platform_linux::amdgpu
