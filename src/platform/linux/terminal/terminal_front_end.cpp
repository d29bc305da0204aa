#include "platform/linux/terminal/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"
#include "platform/framework/nonblocking_output.h"
#include "platform/framework/quit_signals.h"
#include "platform/framework/runtime.h"
#include "platform/kit/ns_status_item_kit.h"
#include "platform/linux/terminal/curses_canvas.h"
#include "platform/linux/terminal/curses_session.h"
#include "platform/linux/terminal/foreground.h"
#include "platform/linux/terminal/terminal_output.h"
#include "platform/linux/terminal/terminal_signals.h"

namespace platform_linux {

namespace {

using terminal::Key;
using terminal::MouseEvent;

class Descriptor {
 public:
  explicit Descriptor(int fd, const char* what) : fd_(fd) {
    if (fd_ < 0)
      throw fw::RuntimeException(std::string("cannot ") + what + ": " + fw::errorText(errno));
  }
  ~Descriptor() { close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Whether keys can be read from fd: a terminal opened for reading.
bool readableTerminal(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY && isatty(fd);
}

// Where keys come from: standard input when keys can be read from it, else the controlling
// terminal.
class Input {
 public:
  Input() {
    if (readableTerminal(STDIN_FILENO)) {
      file_ = stdin;
      return;
    }
    int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw fw::RuntimeException("cannot read keys from /dev/tty: " + fw::errorText(errno));
    file_ = fdopen(fd, "r");
    if (file_ == nullptr) {
      int error = errno;
      close(fd);
      throw fw::RuntimeException("cannot read keys from /dev/tty: " + fw::errorText(error));
    }
    owned_ = true;
  }
  ~Input() {
    if (owned_) std::fclose(file_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  FILE* file() const { return file_; }
  int fd() const { return fileno(file_); }

 private:
  FILE* file_ = nullptr;
  bool owned_ = false;
};

Key keyFor(int code) {
  switch (code) {
    case KEY_UP:
      return Key::Up;
    case KEY_DOWN:
      return Key::Down;
    case KEY_LEFT:
      return Key::Left;
    case KEY_RIGHT:
      return Key::Right;
    case KEY_HOME:
      return Key::Home;
    case KEY_END:
      return Key::End;
    case KEY_ENTER:
    case '\r':
    case '\n':
      return Key::Enter;
    case ' ':
      return Key::Space;
    case 27:
      return Key::Escape;
    default:
      return code == KEY_F(10) ? Key::F10 : Key::Other;
  }
}

constexpr int redrawKey = 'L' & 0x1f;  // Ctrl-L

}  // namespace

// Declared in this order so that it is released in the reverse one: ncurses ends before the input
// closes, and the signals are let through last.
struct TerminalFrontEnd::Terminal {
  terminal::TerminalSignals terminalSignals;
  // The quit signals dismiss a message box, and are left for the event loop.
  fw::QuitSignals quitSignals;
  Input input;
  terminal::CursesSession curses{input.file()};
  Descriptor events{epoll_create1(EPOLL_CLOEXEC), "wait for input"};
  terminal::CursesCanvas canvas{stdscr};

  Terminal() {
    for (int fd : {input.fd(), terminalSignals.fd()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (epoll_ctl(events.fd(), EPOLL_CTL_ADD, fd, &event) != 0) {
        throw fw::RuntimeException("cannot wait for input: " + fw::errorText(errno));
      }
    }
  }
};

TerminalFrontEnd::TerminalFrontEnd()
    : screen_(terminal::Screen::Sources{
          [] { return terminal::Screen::StatusItems(NSStatusBarKit::items()); },
          [] {
            std::vector<std::string> titles;
            auto application = fw::runtime::application();
            if (application != nullptr && application->menuBar() != nullptr) {
              for (const auto& menu : application->menuBar()->children()) {
                if (menu != nullptr && menu->visible()) titles.push_back(menu->text());
              }
            }
            return titles;
          }}),
      terminal_(std::make_unique<Terminal>()) {
  redraw();
}

TerminalFrontEnd::~TerminalFrontEnd() {
  terminal_.reset();
  // The error rows went with the screen; a report they still showed stays readable in the shell.
  // One that had passed is left out: it no longer holds.
  if (!screen_.error().empty()) fw::writeErrorLine({screen_.error()});
}

int TerminalFrontEnd::inputFd() const { return terminal_->events.fd(); }

int TerminalFrontEnd::outputFd() const { return terminal_->curses.output().fd(); }

bool TerminalFrontEnd::wantsToWrite() const { return terminal_->curses.output().waiting(); }

void TerminalFrontEnd::handleOutput() {
  terminal_->curses.output().send();
  if (behind_ && !wantsToWrite()) redraw();
}

void TerminalFrontEnd::redraw() {
  if (terminal_ == nullptr || terminal_->curses.released()) return;
  screen_.draw(terminal_->canvas);
  wnoutrefresh(stdscr);
  terminal::TerminalOutput& output = terminal_->curses.output();
  // The terminal has not taken the last screen yet: this one waits for room, and then the whole
  // screen is drawn anew.
  if (output.waiting()) {
    behind_ = true;
    return;
  }
  if (std::exchange(behind_, false)) clearok(curscr, TRUE);
  output.capture([] { doupdate(); });
}

void TerminalFrontEnd::reportError(const std::string& text) {
  screen_.reportError(text);
  redraw();
}

void TerminalFrontEnd::errorPassed() {
  screen_.clearError();
  redraw();
}

void TerminalFrontEnd::showMessage(const std::string& text) {
  screen_.showMessage(text);
  redraw();
  // Modal: only the box takes input until it is dismissed; a quit signal dismisses it and is left
  // pending for the event loop.
  while (screen_.messageShown()) {
    pollfd fds[3] = {{terminal_->events.fd(), POLLIN, 0},
                     {terminal_->quitSignals.fd(), POLLIN, 0},
                     {wantsToWrite() ? outputFd() : -1, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      screen_.dismissMessage();
      break;
    }
    if (fds[1].revents != 0) {
      screen_.dismissMessage();
      break;
    }
    if (fds[0].revents != 0) handleInput();
    if (fds[2].revents != 0) handleOutput();
  }
  redraw();
}

void TerminalFrontEnd::handleInput() {
  epoll_event ready[4];
  int count = epoll_wait(terminal_->events.fd(), ready, 4, 0);
  terminal::TerminalSignals::Taken signals;
  bool keys = false;
  bool hungUp = false;
  bool failed = false;
  for (int i = 0; i < count; ++i) {
    if (ready[i].data.fd == terminal_->terminalSignals.fd()) {
      signals = terminal_->terminalSignals.take();
    } else if ((ready[i].events & EPOLLHUP) != 0) {
      hungUp = true;
    } else if ((ready[i].events & EPOLLERR) != 0) {
      failed = true;
    } else {
      keys = true;
    }
  }
  if (hungUp) {
    // The terminal is gone: nobody is left to quit, so quit the way a signal would.
    screen_.dismissMessage();
    fw::runtime::quit(0);
    return;
  }
  if (failed) stopReadingKeys();
  // Keys typed meanwhile wait for the next turn of the loop; the size is taken anew on the way
  // back.
  if (signals.suspended) {
    suspend();
    return;
  }
  if (signals.resized) applyTerminalSize();
  if (keys) readKeys();
}

void TerminalFrontEnd::suspend() {
  terminal_->curses.release();
  terminal_->terminalSignals.stop();
  // Continued in the background (bg), it stops again until brought forward, as on start-up.
  if (terminal::waitForTheForeground(STDOUT_FILENO) == terminal::Foreground::Ours) {
    // Resized while stopped, the terminal is taken again at its new size.
    takeTerminalSize();
    terminal_->curses.retake();
    redraw();
    return;
  }
  // A quit signal came while it waited, or nothing would stop it where it is: it quits, the
  // terminal already given back, as a signal would.
  screen_.dismissMessage();
  fw::runtime::quit(0);
}

void TerminalFrontEnd::stopReadingKeys() {
  // Still watched, an input that fails would wake every wait at once, for ever.
  epoll_ctl(terminal_->events.fd(), EPOLL_CTL_DEL, terminal_->input.fd(), nullptr);
}

void TerminalFrontEnd::applyTerminalSize() {
  takeTerminalSize();
  clearok(curscr, TRUE);
  redraw();
}

void TerminalFrontEnd::takeTerminalSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
}

void TerminalFrontEnd::readKeys() {
  while (true) {
    errno = 0;
    int code = wgetch(stdscr);
    if (code != ERR) {
      dispatch(code);
      continue;
    }
    // No more keys for now, or an input that cannot be read at all.
    if (errno == EBADF || errno == EIO || errno == EINVAL || errno == ENXIO) stopReadingKeys();
    return;
  }
}

void TerminalFrontEnd::dispatch(int code) {
  if (code == KEY_RESIZE) {
    applyTerminalSize();
    return;
  }
  if (code == redrawKey) {
    clearok(curscr, TRUE);
  } else if (code == KEY_MOUSE) {
    MEVENT event{};
    if (getmouse(&event) != OK) return;
    auto send = [&](MouseEvent::Kind kind) { screen_.mouse(MouseEvent{kind, event.y, event.x}); };
    if ((event.bstate & BUTTON1_PRESSED) != 0) send(MouseEvent::Kind::Press);
    if ((event.bstate & BUTTON1_CLICKED) != 0) {
      send(MouseEvent::Kind::Press);
      send(MouseEvent::Kind::Release);
    }
    if ((event.bstate & BUTTON1_RELEASED) != 0) send(MouseEvent::Kind::Release);
    if ((event.bstate & REPORT_MOUSE_POSITION) != 0) send(MouseEvent::Kind::Drag);
  } else {
    screen_.key(keyFor(code));
  }
  redraw();
}

}  // namespace platform_linux
