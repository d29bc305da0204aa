/*
 * Byte-based text helpers with 1-based positions, where inStr gives 0 for none.
 */
#include "platform/framework/text.h"

#include <charconv>

namespace fw::text {

std::size_t inStr(std::string_view haystack, std::string_view needle) {
  std::size_t found = haystack.find(needle);
  // Shifts the 0-based find by one: "ab" in "xab" is found at 1 and gives 2; an empty needle gives
  // 1.
  return found == std::string_view::npos ? 0 : found + 1;
}

std::string left(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, count));
}

std::string mid(std::string_view text, std::size_t position) {
  // 0 counts as 1; in "abc", position 3 gives "c" and 4 gives an empty text.
  if (position == 0) position = 1;
  if (position > text.size()) return std::string();
  return std::string(text.substr(position - 1));
}

std::string str(std::int64_t value) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;  // 24 bytes hold every 64-bit integer
  return std::string(buffer, end);
}

std::string toUtf8(std::string_view text) { return std::string(text); }

}  // namespace fw::text
