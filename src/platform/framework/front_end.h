#pragma once

#include <string>

namespace fw {

// What the framework needs from whatever shows the program to the user.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // A modal message box; returns when the user has dismissed it.
  virtual void showMessage(const std::string& text) = 0;

  // A report from the unhandled-exception routine, one line.
  virtual void reportError(const std::string& text) = 0;

  // The work whose failure was reported last has since succeeded: that report no longer holds.
  virtual void errorPassed() {}

  // A timer's action failed (after its report): what it keeps up to date may no longer hold.
  virtual void timerActionFailed() {}

  // A descriptor the event loop waits on for user input, or -1 for none.
  virtual int inputFd() const { return -1; }

  // Called when inputFd() is readable, or when a signal interrupted the wait (a terminal resize).
  virtual void handleInput() {}

  // A descriptor the front-end writes to without waiting, and whether something waits for room in
  // it; the event loop then waits for room too.
  virtual int outputFd() const { return -1; }
  virtual bool wantsToWrite() const { return false; }

  // Called when outputFd() has room, or its reader has gone.
  virtual void handleOutput() {}
};

// The front-end in use; one that writes to standard error until another is installed.
FrontEnd& frontEnd();

// Installs a front-end (not owned), or the standard-error one again with nullptr.
void setFrontEnd(FrontEnd* frontEnd);

// The one-line front-end for messages when there is no terminal: both go to standard error, when
// it has room for them.
class StandardErrorFrontEnd : public FrontEnd {
 public:
  void showMessage(const std::string& text) override;
  void reportError(const std::string& text) override;
};

// Shows a modal message box with one text.
void MsgBox(const std::string& text);

}  // namespace fw
