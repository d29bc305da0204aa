// Any bytes as a sysfs attribute: the parsed number is the number the text spells (digits and one
// newline), or nothing. Any two numbers: the rounded quotient is the exact one, or nothing when it
// leaves the signed 64-bit range.
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "platform/linux/amdgpu/amdgpu_parse.h"

using namespace platform_linux::amdgpu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  __int128 spelled = !text.empty() && text.back() == '\n' ? digitsValue(text.substr(0, size - 1)) : -1;
  auto attribute = parseAttributeInteger(text);
  if (attribute.has_value() != (spelled >= 0)) __builtin_trap();
  if (attribute && static_cast<__int128>(*attribute) != spelled) __builtin_trap();

  auto decimal = parseDecimal(text);
  __int128 whole = digitsValue(text);
  if (decimal.has_value() != (whole >= 0)) __builtin_trap();
  if (decimal && static_cast<__int128>(*decimal) != whole) __builtin_trap();

  FuzzInput input(data, size);
  std::uint64_t value = input.number();
  std::uint64_t divisor = input.number();
  auto quotient = divideRounded(value, divisor);
  if (divisor == 0) {
    if (quotient) __builtin_trap();
  } else {
    // Halves round up: floor(value / divisor + 1/2).
    __int128 exact = (2 * static_cast<__int128>(value) + divisor) / (2 * static_cast<__int128>(divisor));
    if (quotient.has_value() != (exact <= INT64_MAX)) __builtin_trap();
    if (quotient && *quotient != exact) __builtin_trap();
  }
  return 0;
}
