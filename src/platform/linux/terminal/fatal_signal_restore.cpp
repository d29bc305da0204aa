#include "platform/linux/terminal/fatal_signal_restore.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/terminal/foreground.h"

namespace platform_linux::terminal {

namespace {

// SIGQUIT and SIGABRT end the program wherever it is; the others are faults, caught only to give
// the terminal back before the fault's own course runs.
constexpr int fatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct Restore {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  char bytes[512] = {};
  std::size_t length = 0;
  termios shellModes{};
  bool knowsShellModes = false;
  struct sigaction previous[sizeof fatalSignals / sizeof fatalSignals[0]] = {};
};

Restore restore;

bool isFault(int signal) { return signal != SIGQUIT && signal != SIGABRT; }

void onFatalSignal(int signal, siginfo_t* info, void*) {
  int saved = errno;
  if (restore.armed != 0) {
    restore.armed = 0;
    // What the terminal has no room for now is dropped: it may never have room again.
    for (std::size_t done = 0; done < restore.length;) {
      pollfd room{restore.fd, POLLOUT, 0};
      if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) break;
      ssize_t written = write(restore.fd, restore.bytes + done, restore.length - done);
      if (written <= 0) break;
      done += static_cast<std::size_t>(written);
    }
    // From the background this would stop the process instead.
    if (restore.knowsShellModes && !inTheBackground(restore.fd))
      tcsetattr(restore.fd, TCSANOW, &restore.shellModes);
  }
  for (std::size_t i = 0; i < std::size(fatalSignals); ++i) {
    if (fatalSignals[i] == signal) sigaction(signal, &restore.previous[i], nullptr);
  }
  // A fault comes back by itself when the faulting instruction runs again, under the previous
  // action with its true details; a sent signal must be sent again. Blocked while this handler
  // runs, it arrives as the handler returns.
  if (!isFault(signal) || info == nullptr || info->si_code <= 0) raise(signal);
  errno = saved;
}

}  // namespace

FatalSignalRestore::FatalSignalRestore(int fd, std::string_view bytes, const termios* shellModes) {
  restore.fd = fd;
  restore.length = std::min(bytes.size(), sizeof restore.bytes);
  std::memcpy(restore.bytes, bytes.data(), restore.length);
  // Settings never read are all zero, and a zero line speed would hang the terminal up.
  restore.knowsShellModes = shellModes != nullptr;
  if (shellModes != nullptr) restore.shellModes = *shellModes;
  restore.armed = 1;
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(fatalSignals); ++i) {
    sigaction(fatalSignals[i], nullptr, &restore.previous[i]);
    // One the parent set to be ignored stays ignored.
    if (restore.previous[i].sa_handler != SIG_IGN) sigaction(fatalSignals[i], &action, nullptr);
  }
}

FatalSignalRestore::~FatalSignalRestore() {
  restore.armed = 0;
  for (std::size_t i = 0; i < std::size(fatalSignals); ++i) {
    sigaction(fatalSignals[i], &restore.previous[i], nullptr);
  }
}

}  // namespace platform_linux::terminal
