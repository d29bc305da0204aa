#include "platform/framework/dictionary.h"

#include "platform/framework/exceptions.h"

namespace fw {

const Variant* Dictionary::find(const std::string& key) const {
  for (const auto& [entryKey, entryValue] : entries_) {
    if (entryKey == key) return &entryValue;
  }
  return nullptr;
}

void Dictionary::set(const std::string& key, Variant value) {
  for (auto& [entryKey, entryValue] : entries_) {
    if (entryKey == key) {
      entryValue = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

const Variant& Dictionary::value(const std::string& key) const {
  const Variant* found = find(key);
  if (found == nullptr) throw KeyNotFoundException(key);
  return *found;
}

bool Dictionary::hasKey(const std::string& key) const { return find(key) != nullptr; }

}  // namespace fw
