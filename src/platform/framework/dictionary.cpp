/*
 * Keeps entries in a vector and looks keys up by linear scan in find, which set, value and hasKey
 * share.
 */
#include "platform/framework/dictionary.h"

#include "platform/framework/exceptions.h"

namespace fw {

const Variant* Dictionary::find(std::string_view key) const {
  for (const auto& [entryKey, entryValue] : entries_) {
    if (entryKey == key) return &entryValue;
  }
  return nullptr;
}

void Dictionary::set(std::string_view key, Variant value) {
  for (auto& [entryKey, entryValue] : entries_) {
    if (entryKey == key) {
      entryValue = std::move(value);
      return;
    }
  }
  // New keys go to the end and replacement keeps a key's place, so entries() keeps first-insertion
  // order.
  entries_.emplace_back(std::string(key), std::move(value));
}

const Variant& Dictionary::value(std::string_view key) const {
  const Variant* found = find(key);
  if (found == nullptr) throw KeyNotFoundException(std::string(key));
  return *found;
}

bool Dictionary::hasKey(std::string_view key) const { return find(key) != nullptr; }

}  // namespace fw
