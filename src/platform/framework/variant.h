#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace fw {

// A dynamically typed value: nothing, a 64-bit integer, a floating value or a text.
class Variant {
 public:
  Variant() = default;
  Variant(std::int64_t value) : value_(value) {}
  Variant(int value) : value_(static_cast<std::int64_t>(value)) {}
  Variant(double value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(bool value) : value_(static_cast<std::int64_t>(value ? 1 : 0)) {}

  bool isNil() const { return std::holds_alternative<std::monostate>(value_); }

  // An integer as is; a text that is a whole base-10 number in range; a floating value truncated
  // toward zero. Anything else raises TypeMismatchException.
  std::int64_t toInt64() const;

  // An integer in plain decimal digits, a floating value in its shortest round-trip form, a text as is.
  std::string toText() const;

  bool operator==(const Variant&) const = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string> value_;
};

}  // namespace fw
