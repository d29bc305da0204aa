#pragma once

#include <signal.h>

#include <string>

#include "platform/framework/front_end.h"
#include "platform/kit/kit_display.h"

// For status-bar programs and pipes: every status title set is one line on standard output;
// messages and error reports are one line each on standard error. When the reader of standard
// output goes away, the program quits as it would on a signal, so its settings are saved.
class LineFrontEnd : public fw::StandardErrorFrontEnd, public KitDisplay {
 public:
  // Standard output written to nobody becomes a failed write (EPIPE) instead of a SIGPIPE death.
  LineFrontEnd();
  ~LineFrontEnd() override;
  LineFrontEnd(const LineFrontEnd&) = delete;
  LineFrontEnd& operator=(const LineFrontEnd&) = delete;

  void statusTitleSet(NSStatusItemKit& item, const std::string& title) override;

 private:
  struct sigaction previousPipeAction_ {};
  bool readerGone_ = false;
};
