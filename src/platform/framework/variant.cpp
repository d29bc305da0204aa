/*
 * Converts a Variant to an integer or to text by visiting whichever alternative it holds. Text is
 * parsed strictly as base-10, floating values are truncated and checked against the 64-bit range,
 * and doubles are printed in their shortest round-trip form. A failed conversion raises
 * TypeMismatchException. A nil value raises when converted to an integer but gives empty text.
 */
#include "platform/framework/variant.h"

#include <charconv>
#include <cmath>

#include "platform/framework/exceptions.h"

namespace fw {

namespace {

std::int64_t textToInt64(const std::string& text) {
  std::int64_t result = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts a leading '-' but not '+'; both are whole numbers to a user.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  auto [end, error] = std::from_chars(first, last, result, 10);
  // Trailing characters ("12abc"), leading spaces, empty text and values outside the range (which
  // give result_out_of_range) are all rejected.
  if (error != std::errc() || end != last || first == last) {
    throw TypeMismatchException("text \"" + text + "\" is not a whole number in the 64-bit range");
  }
  return result;
}

// The shortest decimal text that reads back as the same value ("35.5").
std::string shortestText(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;  // 64 bytes always hold the shortest form of a double
  return std::string(buffer, end);
}

std::int64_t doubleToInt64(double value) {
  // 2^63 is exactly representable: the range is [-2^63, 2^63) after truncation toward zero.
  constexpr double limit = 9223372036854775808.0;
  // Truncation is toward zero: 3.9 gives 3 and -3.9 gives -3.
  double truncated = std::trunc(value);
  // NaN fails every comparison and so needs its own test. The infinities fail the range
  // comparisons.
  if (std::isnan(value) || truncated < -limit || truncated >= limit) {
    throw TypeMismatchException("floating value " + shortestText(value) +
                                " is outside the 64-bit integer range");
  }
  return static_cast<std::int64_t>(truncated);
}

}  // namespace

std::int64_t Variant::toInt64() const {
  return std::visit(
      [](const auto& value) -> std::int64_t {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          return value;
        } else if constexpr (std::is_same_v<T, double>) {
          return doubleToInt64(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return textToInt64(value);
        } else {
          throw TypeMismatchException("nil value has no integer view");
        }
      },
      value_);
}

std::string Variant::toText() const {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          // An integer is written as plain digits with its sign, such as "-42".
          return std::to_string(value);
        } else if constexpr (std::is_same_v<T, double>) {
          return shortestText(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else {
          // A nil value gives empty text instead of raising as toInt64 does.
          return std::string();
        }
      },
      value_);
}

}  // namespace fw
