#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Takes numbers off the front of a fuzz input; zero once it runs out.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  std::uint64_t number() {
    std::uint64_t value = 0;
    std::size_t count = bytes_.size() < sizeof value ? bytes_.size() : sizeof value;
    std::memcpy(&value, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return value;
  }

  std::string_view rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// The value of a run of decimal digits, or -1 when it is empty, holds anything else or passes
// 2^64 - 1: worked out apart from the parsers it checks.
inline __int128 digitsValue(std::string_view digits) {
  if (digits.empty()) return -1;
  __int128 value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > static_cast<__int128>(UINT64_MAX)) return -1;
  }
  return value;
}
