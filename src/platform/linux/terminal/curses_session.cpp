#include "platform/linux/terminal/curses_session.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "platform/framework/exceptions.h"
#include "platform/linux/terminal/foreground.h"
#include "platform/linux/terminal/terminal_capabilities.h"

namespace platform_linux::terminal {

namespace {

// Asks a terminal that speaks the xterm mouse protocol to report moves while a button is held.
constexpr const char* buttonMotionOn = "\033[?1002h";
constexpr const char* buttonMotionOff = "\033[?1002l";

[[noreturn]] void unusableTerminal() {
  const char* type = std::getenv("TERM");
  throw fw::RuntimeException(std::string("the terminal type \"") + (type != nullptr ? type : "") +
                             "\" cannot be used");
}

}  // namespace

CursesSession::CursesSession(FILE* input) : output_(STDOUT_FILENO) {
  if (!canAddressTheCursor(STDOUT_FILENO)) unusableTerminal();
  knowsShellModes_ = tcgetattr(STDOUT_FILENO, &shellModes_) == 0;
  // Wide characters need the user's character set; numbers keep the C locale's format.
  std::setlocale(LC_CTYPE, "");
  // Through this stream ncurses sets the terminal's modes and asks for its size.
  screen_ = newterm(nullptr, output_.file(), input);
  if (screen_ == nullptr) unusableTerminal();
  set_term(screen_);
  cbreak();
  noecho();
  nonl();
  nodelay(stdscr, TRUE);
  leaveok(stdscr, TRUE);
  // Escape closes a menu; it should not wait a second for a key sequence that never comes.
  set_escdelay(25);
  // Ctrl-S would stop the terminal's output, and with it every redraw.
  stopFlowControl();
  // Presses and releases come as they happen, so a drag can follow the slider.
  mouseinterval(0);
  output_.capture([] {
    keypad(stdscr, TRUE);
    curs_set(0);
    if (has_colors()) {
      start_color();
      use_default_colors();
    }
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | REPORT_MOUSE_POSITION,
              nullptr);
    // Whatever ncurses still holds goes first: the button-motion mode comes after it.
    doupdate();
  });
  // ncurses has no call for the mode that reports moves while a button is held.
  buttonMotion_ = has_mouse();
  if (buttonMotion_) output_.append(buttonMotionOn);
  fatalSignals_.emplace(output_.fd(), restoreBytes(), knowsShellModes_ ? &shellModes_ : nullptr);
}

CursesSession::~CursesSession() {
  fatalSignals_.reset();
  if (buttonMotion_) output_.append(buttonMotionOff);
  // endwin's own setting of the shell's modes reaches only memory: it would wait for the output
  // to drain, for ever on a terminal that takes none.
  output_.capture([this] {
    mousemask(0, nullptr);
    endwin();
    delscreen(screen_);
  });
  // Set at once, whatever output waits; never from the background, where it would stop the
  // process (after Ctrl-Z and bg, say).
  if (knowsShellModes_ && !inTheBackground(STDOUT_FILENO))
    tcsetattr(STDOUT_FILENO, TCSANOW, &shellModes_);
}

void CursesSession::stopFlowControl() {
  termios modes{};
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
  tcsetattr(STDOUT_FILENO, TCSANOW, &modes);
  // Kept as the program's own settings, which ncurses puts back after a suspend.
  def_prog_mode();
}

std::string CursesSession::restoreBytes() const {
  // CAN cuts short an escape sequence the signal may have interrupted.
  std::string bytes = "\030";
  // Every mouse mode ncurses or this session may have turned on.
  if (buttonMotion_) bytes += buttonMotionOff;
  if (has_mouse()) bytes += "\033[?1006l\033[?1000l";
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) bytes += capabilityBytes(name);
  return bytes;
}

}  // namespace platform_linux::terminal
