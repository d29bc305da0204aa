#pragma once

#include <unistd.h>

#include <string>

#include "platform/framework/front_end.h"
#include "platform/framework/nonblocking_output.h"
#include "platform/kit/kit_display.h"

// For status-bar programs and pipes: every status title set is one line on standard output;
// messages and error reports are one line each on standard error. Nothing it writes ever waits
// for a reader: when the reader of standard output is behind, only the newest title waits, and
// goes when the event loop sees room. When that reader goes away, the program quits as it would
// on a signal, so its settings are saved.
class LineFrontEnd : public fw::FrontEnd, public KitDisplay {
 public:
  explicit LineFrontEnd(int outputFd = STDOUT_FILENO, int errorFd = STDERR_FILENO);

  void showMessage(const std::string& text) override;
  // An error repeated at every tick is written once, and again when it changes or has passed.
  void reportError(const std::string& text) override;
  void errorPassed() override { lastError_.clear(); }

  int outputFd() const override { return output_.fd(); }
  bool wantsToWrite() const override { return !unfinished_.empty() || titleWaits_; }
  void handleOutput() override { writeWhatWaits(); }

  void statusTitleSet(NSStatusItemKit& item, const std::string& title) override;

 private:
  // Writes what waits while the reader takes it.
  void writeWhatWaits();

  fw::NonBlockingOutput output_;
  fw::NonBlockingOutput errors_;
  std::string unfinished_;  // the rest of a line partly written: it goes before anything else
  std::string waiting_;     // the newest title, not started yet
  bool titleWaits_ = false;
  bool readerGone_ = false;
  std::string lastError_;
};
