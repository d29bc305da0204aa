/*
 * Turns texts the kernel exposes in sysfs and /proc into numbers and views, with no file access or
 * state of its own. One digit reader rejects empty text, non-digits and values beyond 64 bits, and
 * every number parser here ends in it. A line walker feeds single lines to callbacks that can stop
 * it early. The views from parseUevent and parseDrmFdinfo point into the text passed in, so that
 * text must outlive them.
 */
#include "platform/linux/amdgpu/amdgpu_parse.h"

#include <limits>

namespace platform_linux::amdgpu {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits only, at least one, within 64 bits.
std::optional<std::uint64_t> digitsValue(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, since value * 10 + digit fits only while value <= (max - digit) /
    // 10: value 1844674407370955161 with digit 5 gives exactly the maximum, while with digit 6 it
    // is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls visit(line) for each line, without its "\n".
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
  // A final newline leaves text empty here, so no empty last line is visited; a text without one
  // still gets its last line.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A callback returning false ends the walk at once.
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> parseAttributeInteger(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  return digitsValue(text);
}

std::optional<std::int64_t> divideRounded(std::uint64_t value, std::uint64_t divisor) {
  if (divisor == 0) return std::nullopt;
  // Split before adding the half, so values near the top of the range cannot overflow.
  std::uint64_t quotient = value / divisor;
  const std::uint64_t remainder = value % divisor;
  // Rounds up once the remainder reaches the upper half: divisor 4 rounds up from remainder 2,
  // divisor 5 from remainder 3 (0.6) but not from 2 (0.4).
  if (remainder >= divisor - divisor / 2) ++quotient;
  if (quotient > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(quotient);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::optional<std::int64_t> parseCurrentDpmLevel(std::string_view text) {
  std::optional<std::int64_t> level;
  bool found = false;
  forEachLine(text, [&](std::string_view line) {
    // Only the first line with "*" decides; unstarred lines are passed over.
    if (line.find('*') == std::string_view::npos) return true;
    found = true;
    // The unit ends the number; kernels spell it "Mhz", a few "MHz".
    for (std::size_t at = 0; at + 3 <= line.size(); ++at) {
      if (!equalsIgnoringCase(line.substr(at, 3), "mhz")) continue;
      // Walks back over digits: in "1: 1800Mhz *" the unit starts at 7 and start stops at 3, after
      // a space.
      std::size_t start = at;
      while (start > 0 && isDigit(line[start - 1])) --start;
      // The number stands alone after the label: digits glued to stray bytes are no reading.
      const bool standsAlone =
          start == 0 || line[start - 1] == ' ' || line[start - 1] == '\t' || line[start - 1] == ':';
      const auto megahertz = digitsValue(line.substr(start, at - start));
      // A divisor of 1 only converts, refusing readings above the signed 64-bit range.
      if (megahertz && standsAlone) level = divideRounded(*megahertz, 1);
      break;
    }
    // Stops after the first starred line, whether or not it held a reading.
    return false;
  });
  return found ? level : std::nullopt;
}

std::string_view attributeWord(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

bool isSuspended(std::string_view runtimeStatus) {
  const std::string_view word = attributeWord(runtimeStatus);
  return word == "suspended" || word == "suspending";
}

DeviceIdentity parseUevent(std::string_view text) {
  DeviceIdentity identity;
  forEachLine(text, [&](std::string_view line) {
    // A repeated key replaces the earlier one.
    if (line.starts_with("DRIVER=")) identity.driver = line.substr(7);
    if (line.starts_with("PCI_SLOT_NAME=")) identity.pciSlot = line.substr(14);
    return true;
  });
  return identity;
}

std::optional<std::uint64_t> parseNumberedName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  return digitsValue(name.substr(prefix.size()));
}

std::optional<std::uint64_t> parseDecimal(std::string_view text) { return digitsValue(text); }

std::optional<DrmUsage> parseDrmFdinfo(std::string_view text) {
  DrmUsage usage;
  bool hasClient = false;
  bool malformed = false;
  forEachLine(text, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    // Lines without a colon or the drm- prefix are ignored.
    if (colon == std::string_view::npos || !line.starts_with("drm-")) return true;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = trimBlanks(line.substr(colon + 1));
    if (key == "drm-client-id") {
      const auto id = digitsValue(value);
      if (!id) malformed = true;
      // A client id that is not digits stops the walk and, through malformed, gives nothing; a
      // repeated id replaces the earlier one.
      usage.clientId = id.value_or(0);
      hasClient = id.has_value();
      return !malformed;
    }
    if (key == "drm-pdev") {
      usage.pciSlot = value;
      return true;
    }
    // Other drm- keys are ignored.
    if (!key.starts_with("drm-engine-")) return true;
    std::uint64_t* engine = nullptr;
    if (key == "drm-engine-dec") engine = &usage.decode;
    if (key == "drm-engine-jpeg") engine = &usage.jpeg;
    if (key == "drm-engine-enc") engine = &usage.encode;
    if (key == "drm-engine-enc_1") engine = &usage.encodeLowLatency;
    // "<uint> ns"
    const std::size_t space = value.find(' ');
    const auto nanoseconds = digitsValue(value.substr(0, space));
    if (!nanoseconds || space == std::string_view::npos ||
        trimBlanks(value.substr(space)) != "ns") {
      // A bad video engine line stops the walk and voids the result; a bad line of any other
      // engine is only skipped.
      malformed = engine != nullptr;
      return !malformed;
    }
    if (engine != nullptr) *engine = *nanoseconds;
    // Each well-formed engine line, video ones included, adds to the total, held at the maximum.
    usage.allEngines = saturatingAdd(usage.allEngines, *nanoseconds);
    return true;
  });
  if (malformed || !hasClient || usage.pciSlot.empty()) return std::nullopt;
  return usage;
}

}  // namespace platform_linux::amdgpu
