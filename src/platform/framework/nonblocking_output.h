#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <span>
#include <string_view>

namespace fw {

// An output descriptor written without ever waiting for its reader: a reader that stops reading
// (a frozen status bar, a pager, a terminal held by Ctrl-S) must not hold up the event loop and
// the quit signals it answers. Where it can, it writes through a file description of its own,
// opened non-blocking: setting O_NONBLOCK on the inherited one would change it for the shell and
// every other process that shares it, and stay changed if this one is killed.
class NonBlockingOutput {
 public:
  explicit NonBlockingOutput(int fd) noexcept;
  ~NonBlockingOutput();
  NonBlockingOutput(const NonBlockingOutput&) = delete;
  NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;

  // The descriptor to wait on for room (POLLOUT).
  int fd() const { return fd_; }

  // Writes what goes now, the pieces in order, in one call: the count written, or -1 with errno
  // (EAGAIN when nothing goes now, EPIPE or EBADF when there is no reader).
  ssize_t write(std::initializer_list<std::string_view> pieces) const noexcept {
    return write(std::span(pieces.begin(), pieces.size()));
  }
  ssize_t write(std::span<const std::string_view> pieces) const noexcept;

  // The pieces and a line end if they can go now; whatever cannot is dropped. Whether all went.
  bool writeLine(std::initializer_list<std::string_view> pieces) const noexcept;

 private:
  enum class Way {
    OwnDescription,  // reopened non-blocking: every write returns at once
    Socket,          // send() can be told not to wait, call by call
    Direct,          // a file, or a description already non-blocking: writes do not wait
    Guarded,         // shared and blocking: written only when poll says there is room
  };

  int fd_;
  Way way_ = Way::Direct;
};

// Writes one line to standard error if it can go now, else drops it: a report never waits.
// Allocates nothing, so it serves when memory has run out too.
void writeErrorLine(std::initializer_list<std::string_view> pieces) noexcept;

}  // namespace fw
