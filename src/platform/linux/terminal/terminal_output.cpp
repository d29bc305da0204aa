#include "platform/linux/terminal/terminal_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/framework/exceptions.h"
#include "platform/framework/file_calls.h"
#include "platform/linux/terminal/foreground.h"

namespace platform_linux::terminal {

namespace {

[[noreturn]] void cannot(const char* what, int error) {
  throw fw::RuntimeException(std::string("cannot ") + what + ": " + fw::errorText(error));
}

}  // namespace

TerminalOutput::TerminalOutput(int fd) : fd_(fd), terminal_(fd) {
  // Memory, not a pipe: a pipe that fills up would block ncurses just as the terminal did.
  memory_ = memfd_create("kelvarin-terminal-output", MFD_CLOEXEC);
  if (memory_ < 0) cannot("hold the terminal's output", errno);
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0 || (file_ = fdopen(own, "w")) == nullptr) {
    int error = errno;
    if (own >= 0) close(own);
    close(memory_);
    cannot("give ncurses the terminal", error);
  }
}

TerminalOutput::~TerminalOutput() {
  // What the terminal never took is dropped: waiting for it could last for ever.
  std::fclose(file_);
  close(memory_);
}

void TerminalOutput::divert() { dup2(memory_, fileno(file_)); }

void TerminalOutput::restore() {
  dup2(fd_, fileno(file_));
  // The two descriptors share one offset, which ncurses' writes moved to their end.
  off_t written = lseek(memory_, 0, SEEK_CUR);
  if (written > 0) {
    std::size_t kept = waiting_.size();
    waiting_.resize(kept + static_cast<std::size_t>(written));
    ssize_t read = pread(memory_, waiting_.data() + kept, static_cast<std::size_t>(written), 0);
    waiting_.resize(kept + static_cast<std::size_t>(read > 0 ? read : 0));
    ftruncate(memory_, 0);
    lseek(memory_, 0, SEEK_SET);
  }
  send();
}

void TerminalOutput::append(std::string_view bytes) {
  waiting_ += bytes;
  send();
}

void TerminalOutput::send() {
  // From the background the bytes would land on the shell's screen, or stop the process (stty
  // tostop): they are dropped.
  if (!waiting_.empty() && inTheBackground(fd_)) waiting_.clear();
  while (!waiting_.empty()) {
    ssize_t written = terminal_.write({waiting_});
    if (written > 0) {
      waiting_.erase(0, static_cast<std::size_t>(written));
    } else if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      return;
    } else if (errno != EINTR) {
      // The terminal is gone (hung up, say): nothing will ever take these bytes.
      waiting_.clear();
    }
  }
}

}  // namespace platform_linux::terminal
