#include "platform/framework/nonblocking_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace fw {

namespace {

constexpr std::size_t maxPieces = 8;

// The pieces as an I/O vector, cut to at most limit bytes in all.
std::size_t gather(std::span<const std::string_view> pieces, std::size_t limit,
                   iovec (&vector)[maxPieces]) {
  std::size_t count = 0;
  for (std::string_view piece : pieces) {
    if (count == maxPieces || limit == 0) break;
    std::size_t length = std::min(piece.size(), limit);
    vector[count++] = iovec{const_cast<char*>(piece.data()), length};
    limit -= length;
  }
  return count;
}

std::size_t totalSize(std::span<const std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  return total;
}

}  // namespace

NonBlockingOutput::NonBlockingOutput(int fd) noexcept : fd_(fd) {
  struct stat info {};
  int flags = fcntl(fd, F_GETFL);
  // A closed or read-only descriptor: the write itself reports EBADF, as it should.
  if (fstat(fd, &info) != 0 || flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return;
  // A file never waits for a reader, and a description of its own would lose the shell's offset.
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) || (flags & O_NONBLOCK) != 0) return;
  if (S_ISSOCK(info.st_mode)) {
    way_ = Way::Socket;
    return;
  }
  // A pipe, FIFO or terminal opened again through /proc is the same pipe or terminal, with a
  // description (and O_NONBLOCK) of its own. Not so a terminal's master side, which /dev/ptmx
  // would make anew, nor a device of another kind.
  int terminalNumber = 0;
  bool terminalSlave =
      S_ISCHR(info.st_mode) && isatty(fd) != 0 && ioctl(fd, TIOCGPTN, &terminalNumber) != 0;
  if (!S_ISFIFO(info.st_mode) && !terminalSlave) {
    way_ = Way::Guarded;
    return;
  }
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    fd_ = own;
    way_ = Way::OwnDescription;
  } else {
    way_ = Way::Guarded;
  }
}

NonBlockingOutput::~NonBlockingOutput() {
  if (way_ == Way::OwnDescription) close(fd_);
}

ssize_t NonBlockingOutput::write(std::span<const std::string_view> pieces) const noexcept {
  iovec vector[maxPieces];
  std::size_t limit = totalSize(pieces);
  if (way_ == Way::Guarded) {
    pollfd room{fd_, POLLOUT, 0};
    int ready = poll(&room, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) {
      errno = EAGAIN;
      return -1;
    }
    // A pipe with room takes a write of up to PIPE_BUF bytes whole and at once.
    limit = std::min<std::size_t>(limit, PIPE_BUF);
  }
  std::size_t count = gather(pieces, limit, vector);
  if (way_ == Way::Socket) {
    msghdr message{};
    message.msg_iov = vector;
    message.msg_iovlen = count;
    return sendmsg(fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  return writev(fd_, vector, static_cast<int>(count));
}

bool NonBlockingOutput::writeLine(std::initializer_list<std::string_view> pieces) const noexcept {
  // One call, so the line goes whole where the descriptor can take it whole.
  std::string_view withEnd[maxPieces];
  std::size_t count = 0;
  for (std::string_view piece : pieces) {
    if (count + 1 == maxPieces) break;
    withEnd[count++] = piece;
  }
  withEnd[count++] = "\n";
  std::span<const std::string_view> line(withEnd, count);
  ssize_t written = -1;
  do {
    written = write(line);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(totalSize(line));
}

void writeErrorLine(std::initializer_list<std::string_view> pieces) noexcept {
  NonBlockingOutput(STDERR_FILENO).writeLine(pieces);
}

}  // namespace fw
