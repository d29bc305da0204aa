#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "labelled_case.h"
#include "platform/framework/dictionary.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"

// Tables and helpers shared by the amdgpu parser and source tests.
namespace amdgpu_tables {

// The shared tables' cases print as their labels in failure messages.
using testing_support::PrintTo;

// A dictionary as key -> integer, easy to compare whole; nothing for a nil dictionary.
using Figures = std::map<std::string, std::int64_t>;
inline std::optional<Figures> figuresOf(const std::shared_ptr<fw::Dictionary>& statistics) {
  if (statistics == nullptr) return std::nullopt;
  Figures figures;
  for (const auto& [key, value] : statistics->entries()) figures[key] = value.toInt64();
  return figures;
}

// A clock for the source's rescans that moves only when told.
class SteppingClock {
 public:
  platform_linux::AmdgpuStatisticsSource::Clock clock() {
    return [this] { return now_; };
  }
  void advance(std::chrono::steady_clock::duration by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

struct MalformedText {
  const char* label;
  std::string text;
};

// Attribute texts that are no integer: none may be misread as a number.
inline std::vector<MalformedText> malformedIntegers() {
  using namespace std::string_literals;
  return {
      {"empty", ""},
      {"only_newline", "\n"},
      {"no_newline", "45"},
      {"leading_space", " 45\n"},
      {"trailing_space", "45 \n"},
      {"space_inside", "4 5\n"},
      {"only_spaces", "   \n"},
      {"negative", "-45\n"},
      {"plus_sign", "+45\n"},
      {"not_a_number", "abc\n"},
      {"hexadecimal", "0x2d\n"},
      {"decimal_point", "4.5\n"},
      {"two_lines", "45\n46\n"},
      {"carriage_return", "45\r\n"},
      {"larger_than_64_bits", "18446744073709551616\n"},
      {"far_larger_than_64_bits", "99999999999999999999999999999999\n"},
      {"nul_inside",
       "4\0"s
       "5\n"},
      {"nul_before_newline", "45\0\n"s},
      {"nul_after_newline", "45\n\0"s},
      {"only_nul", "\0"s},
  };
}

}  // namespace amdgpu_tables
