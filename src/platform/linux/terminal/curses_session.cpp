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

std::optional<termios> modesOf(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return std::nullopt;
  return modes;
}

[[noreturn]] void unusableTerminal() {
  const char* type = std::getenv("TERM");
  throw fw::RuntimeException(std::string("the terminal type \"") + (type != nullptr ? type : "") +
                             "\" cannot be used");
}

}  // namespace

CursesSession::CursesSession(FILE* input) : output_(STDOUT_FILENO) {
  if (!canAddressTheCursor(STDOUT_FILENO)) unusableTerminal();
  shellModes_ = modesOf(STDOUT_FILENO);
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
  // Ctrl-S would stop the terminal's output, and with it every redraw. What results are the
  // program's own modes, put back after a suspend.
  programModes_ = modesOf(STDOUT_FILENO);
  if (programModes_.has_value()) {
    programModes_->c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(STDOUT_FILENO, TCSANOW, &*programModes_);
  }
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
  restoreOnFatalSignals();
}

CursesSession::~CursesSession() {
  if (!released_) release();
  output_.capture([this] { delscreen(screen_); });
}

void CursesSession::release() {
  fatalSignals_.reset();
  if (buttonMotion_) output_.append(buttonMotionOff);
  // endwin's own setting of the shell's modes reaches only memory: it would wait for the output
  // to drain, for ever on a terminal that takes none.
  output_.capture([] { endwin(); });
  // Set at once, whatever output waits; never from the background, where it would stop the
  // process.
  if (shellModes_.has_value() && !inTheBackground(STDOUT_FILENO))
    tcsetattr(STDOUT_FILENO, TCSANOW, &*shellModes_);
  released_ = true;
}

void CursesSession::retake() {
  if (programModes_.has_value()) tcsetattr(STDOUT_FILENO, TCSANOW, &*programModes_);
  output_.capture([] {
    // ncurses sends the cursor keys' mode with the modes it sets itself, which reach only memory.
    keypad(stdscr, TRUE);
    // Coming back from endwin, doupdate takes the screen again: the alternate screen, the mouse.
    clearok(curscr, TRUE);
    doupdate();
  });
  if (buttonMotion_) output_.append(buttonMotionOn);
  released_ = false;
  restoreOnFatalSignals();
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

void CursesSession::restoreOnFatalSignals() {
  fatalSignals_.emplace(output_.fd(), restoreBytes(), shellModes_ ? &*shellModes_ : nullptr);
}

}  // namespace platform_linux::terminal
