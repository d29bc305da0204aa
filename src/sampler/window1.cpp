/*
 * Builds the hidden Window1 and its repeating refresh timer, reusing the live window of the same
 * class when one exists. instance() returns that live window, or else makes a new one through
 * make_shared and then calls construct(). Because the window is already owned by a shared_ptr at
 * that point, createTimer1 can call shared_from_this. Layout sets the window's properties, and
 * CreateControls adds Timer1. Timer1 is then found again by its registered name.
 */
#include "sampler/window1.h"

#include "platform/framework/exceptions.h"

namespace {

constexpr const char* TimerName = "Timer1";

// White with a fourth byte of 0, as the window's colour settings are written.
constexpr std::int64_t White = 0xFFFFFF00;

}  // namespace

std::shared_ptr<Window1> Window1::instance() {
  // castTo with the live window of ClassName gives null when none is open, and only then is a new
  // window built.
  auto live = fw::castTo<Window1>(fw::Window::live(ClassName), "the live window of class Window1.Window1");
  if (live != nullptr) return live;
  // make_shared must come before construct(), because createTimer1 calls shared_from_this, which
  // needs an owning shared_ptr.
  auto window = std::make_shared<Window1>();
  window->construct();
  return window;
}

std::shared_ptr<fw::Timer> Window1::Timer1() {
  // The timer is found by the name it was registered under in createTimer1, so calling this before
  // that registration finds no such control.
  return fw::castTo<fw::Timer>(control(TimerName), "control \"Timer1\" of Window1");
}

void Window1::Layout() {
  applyProperties({{"Width", 10},
                   {"Height", 10},
                   {"MinimumWidth", 64},
                   {"MinimumHeight", 64},
                   {"MaximumWidth", 32000},
                   {"MaximumHeight", 32000},
                   {"Type", 0},
                   {"Title", "Kelvarin"},
                   {"HasCloseButton", true},
                   {"Resizeable", true},
                   {"HasMaximizeButton", true},
                   {"HasMinimizeButton", true},
                   {"HasFullScreenButton", false},
                   {"Composite", false},
                   {"MacProcID", 0},
                   {"FullScreen", false},
                   {"LiveResize", true},
                   {"DefaultLocation", 0},
                   {"Visible", false},
                   {"HasBackgroundColor", false},
                   {"BackgroundColor", White},
                   {"MenuBarVisible", true}});
}

void Window1::CreateControls() { createTimer1(); }

void Window1::createTimer1() {
  // The timer must be registered before the Timer1() lookups on the next lines, which find it by
  // name.
  registerControl(TimerName, fw::newControl<fw::Timer>(*this));
  Timer1()->applyProperties({{"Mode", fw::Timer::Multiple}, {"Period", 2000}});
  auto self = std::static_pointer_cast<Window1>(shared_from_this());
  // The handler is bound through a weak delegate on the window's shared pointer rather than on
  // this.
  Timer1()->setActionHandler(fw::weakDelegate(self, &Window1::Timer1_Action, "Timer1's Action"));
}
