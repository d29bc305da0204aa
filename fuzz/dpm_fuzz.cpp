// Any bytes as a pp_dpm_* text: a level found is a number written before "Mhz" on the first line
// marked "*". Levels made from the input and written as the kernel writes them: the marked one is
// found.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/linux/amdgpu/amdgpu_parse.h"

using namespace platform_linux::amdgpu;

namespace {

bool isUnit(std::string_view three) {
  return three.size() == 3 && (three[0] == 'm' || three[0] == 'M') &&
         (three[1] == 'h' || three[1] == 'H') && (three[2] == 'z' || three[2] == 'Z');
}

// Whether line holds value as digits directly before a unit.
bool holdsLevel(std::string_view line, std::int64_t value) {
  for (std::size_t at = 0; at + 3 <= line.size(); ++at) {
    if (!isUnit(line.substr(at, 3))) continue;
    std::size_t start = at;
    while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
    if (digitsValue(line.substr(start, at - start)) == value) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto level = parseCurrentDpmLevel(text)) {
    std::string_view rest = text;
    std::string_view marked;
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (line.find('*') != std::string_view::npos) {
        marked = line;
        break;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    if (!holdsLevel(marked, *level)) __builtin_trap();
  }

  FuzzInput input(data, size);
  std::uint64_t count = input.number() % 8 + 1;
  std::uint64_t current = input.number() % count;
  std::string levels;
  std::int64_t expected = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    auto megahertz = static_cast<std::int64_t>(input.number() % 100000);
    levels += std::to_string(index) + ": " + std::to_string(megahertz) + "Mhz";
    levels += index == current ? " *\n" : " \n";
    if (index == current) expected = megahertz;
  }
  if (parseCurrentDpmLevel(levels) != expected) __builtin_trap();
  return 0;
}
