#include "platform/linux/line_front_end.h"

#include <cstdio>

void LineFrontEnd::statusTitleSet(NSStatusItemKit&, const std::string& title) {
  std::fwrite(title.data(), 1, title.size(), stdout);
  std::fputc('\n', stdout);
  // A status bar reads line by line: each title must reach it now, not when a buffer fills.
  std::fflush(stdout);
}
