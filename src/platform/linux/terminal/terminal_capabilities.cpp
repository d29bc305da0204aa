#include "platform/linux/terminal/terminal_capabilities.h"

// Kept apart: term.h defines every capability's name (lines, columns, ...) as a macro.
#include <curses.h>
#include <term.h>

#include <cstring>

namespace platform_linux::terminal {

namespace {

bool present(const char* value) {
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

}  // namespace

bool canAddressTheCursor(int fd) {
  int status = 0;
  // Any terminal set up before stays the current one.
  TERMINAL* before = cur_term;
  if (setupterm(nullptr, fd, &status) != OK) return false;
  bool can = present(tigetstr("cup"));
  del_curterm(set_curterm(before));
  return can;
}

std::string capabilityBytes(const char* name) {
  const char* value = tigetstr(name);
  if (!present(value)) return {};
  std::string bytes;
  for (const char* at = value; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      if (const char* end = std::strchr(at, '>')) {
        at = end;
        continue;
      }
    }
    bytes += *at;
  }
  return bytes;
}

}  // namespace platform_linux::terminal
