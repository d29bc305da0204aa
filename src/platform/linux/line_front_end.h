#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/framework/front_end.h"
#include "platform/framework/nonblocking_output.h"
#include "platform/kit/kit_display.h"

// For status-bar programs and pipes: every status title set is one line on standard output;
// messages and error reports are one line each on standard error. Nothing it writes ever waits
// for a reader: when the reader of standard output is behind, only the newest title waits, and
// goes when the event loop sees room. Every line goes out whole: the rest of a line begun goes
// before any newer one. When that reader goes away, the program quits as it would on a signal, so
// its settings are saved.
class LineFrontEnd : public fw::FrontEnd, public KitDisplay {
 public:
  explicit LineFrontEnd(int outputFd = STDOUT_FILENO, int errorFd = STDERR_FILENO);

  void showMessage(const std::string& text) override;
  // An error repeated at every tick is written once, and again when it changes or has passed.
  void reportError(const std::string& text) override;
  void errorPassed() override { lastError_.clear(); }
  // A refresh that failed leaves an empty line in place of the title, so a status bar never shows
  // figures that no longer hold.
  void timerActionFailed() override { setLine({}); }

  int outputFd() const override { return output_.fd(); }
  bool wantsToWrite() const override {
    return !writeFailed_ && (!unfinished_.empty() || lineWaits_);
  }
  void handleOutput() override { writeWhatWaits(); }

  void statusTitleSet(NSStatusItemKit& item, const std::string& title) override;

 private:
  // Makes text the newest line, replacing one not started yet, and writes what it can.
  void setLine(std::string_view text);
  // Writes what waits while the reader takes it.
  void writeWhatWaits();
  // Failures that mean nobody will ever read what is written.
  bool readerGone(int error) const;
  void reportWriteFailure(int error);

  fw::NonBlockingOutput output_;
  fw::NonBlockingOutput errors_;
  // Known from the start: a terminal that hung up no longer answers as one.
  bool outputIsTerminal_;
  std::string unfinished_;  // the rest of a line partly written: it goes before anything else
  std::string waiting_;     // the newest line, not started yet
  bool lineWaits_ = false;
  bool readerGone_ = false;
  // A write failed for want of room or by an error of the file's own: nothing is tried again until
  // the next line is set, since such an output always looks ready.
  bool writeFailed_ = false;
  bool writeFailureReported_ = false;  // until a write goes through again
  std::string lastError_;
};
