#pragma once

#include <string>

// The settings file: one value carried from run to run in the user's Preferences folder.
namespace Pref {

inline constexpr const char* FileName = "Save State with Preferences File.pref";

// The value found under "Settings" by the last load; empty until then.
inline std::string Settings;

// Whether load has read the settings file or found there is none. Until then, and for the whole
// run when the file exists but could not be read or the Preferences folder cannot be used, the
// stored value is unknown, and save leaves the file alone rather than write the empty value over it.
inline bool Loaded = false;

// Replaces the settings file with the single line "Settings=" and the value; does nothing until
// load has read it (see Loaded). Raises NilObjectException when the Preferences folder is no longer
// usable, IOException when the file cannot be written; the old file then stays whole.
void save();

// Sets Settings from the file's last "Settings" line; a missing file leaves it as it is. A file
// that cannot be read (no permission, not a regular file, too large), or a Preferences folder that
// cannot be used (no home, a file in its place), leaves it as well, and is reported once, naming the
// file or folder and why.
void load();

}  // namespace Pref
