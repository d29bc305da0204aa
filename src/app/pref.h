#pragma once

#include <string>

// The settings file: one value carried from run to run in the user's Preferences folder.
namespace Pref {

inline constexpr const char* FileName = "Save State with Preferences File.pref";

// The value found under "Settings" by the last load; empty until then.
inline std::string Settings;

// Whether load has ended normally in this run, having read the file or found none: before that, a
// save would replace the stored value with the empty text.
inline bool Loaded = false;

// Replaces the settings file with the single line "Settings=" and the value. Raises
// NilObjectException when the Preferences folder is not available, IOException when the file
// cannot be written; the old file then stays whole.
void save();

// Sets Settings from the file's last "Settings" line; a missing file leaves it as it is.
void load();

}  // namespace Pref
