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

  // A descriptor the event loop waits on for user input, or -1 for none.
  virtual int inputFd() const { return -1; }

  // Called when inputFd() is readable, or when a signal interrupted the wait (a terminal resize).
  virtual void handleInput() {}
};

// The front-end in use; one that writes to standard error until another is installed.
FrontEnd& frontEnd();

// Installs a front-end (not owned), or the standard-error one again with nullptr.
void setFrontEnd(FrontEnd* frontEnd);

// The one-line front-end for messages when there is no terminal: both go to standard error.
class StandardErrorFrontEnd : public FrontEnd {
 public:
  void showMessage(const std::string& text) override;
  void reportError(const std::string& text) override;
};

// Shows a modal message box with one text.
void MsgBox(const std::string& text);

}  // namespace fw
