#include "platform/linux/line_front_end.h"

#include <cerrno>
#include <cstdio>

#include "platform/framework/runtime.h"

LineFrontEnd::LineFrontEnd() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipeAction_);
}

LineFrontEnd::~LineFrontEnd() { sigaction(SIGPIPE, &previousPipeAction_, nullptr); }

void LineFrontEnd::statusTitleSet(NSStatusItemKit&, const std::string& title) {
  if (readerGone_) return;
  bool written = std::fwrite(title.data(), 1, title.size(), stdout) == title.size() &&
                 std::fputc('\n', stdout) != EOF;
  // A status bar reads line by line: each title must reach it now, not when a buffer fills.
  written = std::fflush(stdout) == 0 && written;
  if (!written && errno == EPIPE) {
    readerGone_ = true;
    fw::runtime::quit(0);
  }
}
