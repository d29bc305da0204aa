#pragma once

#include <string>

namespace platform_linux::terminal {

// Whether the terminal on fd, as TERM names it, can move its cursor to any place: the screen is
// drawn that way, and a terminal that cannot (TERM=dumb, a printing terminal) would show nothing.
bool canAddressTheCursor(int fd);

// A string capability of the current ncurses terminal as plain bytes, or empty when it has none.
// Padding ("$<5>") is for slow terminals and is left out.
std::string capabilityBytes(const char* name);

}  // namespace platform_linux::terminal
