#pragma once

#include <memory>

#include "platform/framework/timer.h"
#include "platform/framework/window.h"

// The hidden window that owns the refresh timer. It is never shown.
class Window1 : public fw::Window {
 public:
  static constexpr const char* ClassName = "Window1.Window1";

  Window1() : fw::Window(ClassName) {}

  // The live Window1, or a new one built with its timer (made, set up and bound, not enabled).
  static std::shared_ptr<Window1> instance();

  // The window's refresh timer.
  std::shared_ptr<fw::Timer> Timer1();

  // The refresh tick: a fresh reading, the peaks, the flags and both titles.
  void Timer1_Action(fw::Timer& sender);

 protected:
  void Layout() override;
  void CreateControls() override;

 private:
  void createTimer1();
};
