#pragma once

#include <memory>
#include <string>

#include "platform/framework/front_end.h"
#include "platform/kit/kit_display.h"
#include "platform/linux/terminal/screen.h"

namespace platform_linux {

// The front-end for a person at a terminal: ncurses draws the status bar, the open menu, the error
// row and message boxes, and keys and mouse clicks become the widgets' Actions. It redraws as soon
// as the kit reports a change, and never waits for the terminal to take what it draws. Releasing it
// restores the terminal, however the program ends.
class TerminalFrontEnd : public fw::FrontEnd, public KitDisplay {
 public:
  // Takes over the terminal on standard output; raises fw::RuntimeException when it cannot.
  TerminalFrontEnd();
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  void showMessage(const std::string& text) override;
  void reportError(const std::string& text) override;
  void errorPassed() override;
  int inputFd() const override;
  void handleInput() override;
  // Room in a terminal that had none: what waits goes on, then the screen is drawn whole.
  int outputFd() const override;
  bool wantsToWrite() const override;
  void handleOutput() override;

  void statusItemAdded(NSStatusItemKit&) override { redraw(); }
  void statusItemRemoved(NSStatusItemKit&) override { redraw(); }
  void statusTitleSet(NSStatusItemKit&, const std::string&) override { redraw(); }
  void menuItemTitleSet(NSMenuItemKit&, const std::string&) override { redraw(); }
  void widgetChanged() override { redraw(); }

 private:
  struct Terminal;

  void redraw();
  // Ctrl-Z: gives the terminal back, stops, and takes it again once brought forward.
  void suspend();
  void readKeys();
  void stopReadingKeys();
  void dispatch(int key);
  void applyTerminalSize();
  // Fits ncurses' screen to the terminal's size now; draws nothing.
  void takeTerminalSize();

  terminal::Screen screen_;
  std::unique_ptr<Terminal> terminal_;
  // A redraw found the terminal still taking the last one: the screen is behind what it shows.
  bool behind_ = false;
};

}  // namespace platform_linux
