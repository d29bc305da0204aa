// Any bytes as a text value: its integer view is the whole decimal number the text spells, or a
// type mismatch when it spells none in the 64-bit range. Any 8 bytes as a floating value: its text
// view reads back as the same value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/framework/exceptions.h"
#include "platform/framework/variant.h"

namespace {

// The number a text spells: an optional sign, then one or more digits, nothing else.
std::optional<std::int64_t> spelledNumber(const std::string& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  __int128 value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
    if (value > (static_cast<__int128>(1) << 63)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<std::int64_t> expected = spelledNumber(text);
  try {
    std::int64_t converted = fw::Variant(text).toInt64();
    if (!expected || converted != *expected) __builtin_trap();
  } catch (const fw::TypeMismatchException&) {
    if (expected) __builtin_trap();
  }
  if (fw::Variant(text).toText() != text) __builtin_trap();

  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    if (std::isfinite(value)) {
      std::string written = fw::Variant(value).toText();
      if (std::strtod(written.c_str(), nullptr) != value) __builtin_trap();
    }
  }
  return 0;
}
