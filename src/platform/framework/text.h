#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text operations. Texts are UTF-8 byte strings; positions count bytes, so bytes that are not valid
// UTF-8 pass through every operation unchanged.
namespace fw::text {

// 1-based position of the first occurrence of needle in haystack, 0 when there is none.
std::size_t inStr(std::string_view haystack, std::string_view needle);

// The first count characters (all of them when count exceeds the length).
std::string left(std::string_view text, std::size_t count);

// The characters from 1-based position to the end; empty when position lies beyond the end.
std::string mid(std::string_view text, std::size_t position);

// An integer in plain decimal digits, no grouping, no locale.
std::string str(std::int64_t value);

// Conversion to UTF-8. Texts are held as UTF-8 already, so the bytes stay as they are.
std::string toUtf8(std::string_view text);

}  // namespace fw::text
