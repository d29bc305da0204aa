#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/variant.h"

namespace fw {

// Text keys to values. Small (a dozen keys), so a flat vector beats a tree on lookups and allocations.
class Dictionary {
 public:
  // Sets the value under key, replacing any earlier one. Keys compare exactly, case-sensitive.
  void set(std::string_view key, Variant value);

  // The value under key; raises KeyNotFoundException naming the key when it is missing.
  const Variant& value(std::string_view key) const;

  bool hasKey(std::string_view key) const;
  std::size_t count() const { return entries_.size(); }
  // Room for count keys, so a dictionary filled key by key grows once.
  void reserve(std::size_t count) { entries_.reserve(count); }
  void clear() { entries_.clear(); }

  const std::vector<std::pair<std::string, Variant>>& entries() const { return entries_; }
  bool operator==(const Dictionary&) const = default;

 private:
  const Variant* find(std::string_view key) const;

  std::vector<std::pair<std::string, Variant>> entries_;
};

}  // namespace fw
