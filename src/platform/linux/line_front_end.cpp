#include "platform/linux/line_front_end.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/framework/file_calls.h"
#include "platform/framework/runtime.h"

LineFrontEnd::LineFrontEnd(int outputFd, int errorFd)
    : output_(outputFd), errors_(errorFd), outputIsTerminal_(isatty(outputFd) != 0) {}

void LineFrontEnd::showMessage(const std::string& text) { errors_.writeLine({text}); }

void LineFrontEnd::reportError(const std::string& text) {
  if (text == lastError_) return;
  lastError_ = text;
  errors_.writeLine({text});
}

void LineFrontEnd::statusTitleSet(NSStatusItemKit&, const std::string& title) { setLine(title); }

void LineFrontEnd::setLine(std::string_view text) {
  if (readerGone_) return;
  // A line the reader has not started on yet is dropped for the newer one: a status bar wants
  // what is true now.
  waiting_.assign(text);
  waiting_ += '\n';
  lineWaits_ = true;
  // A disk that was full may have room again.
  writeFailed_ = false;
  writeWhatWaits();
}

bool LineFrontEnd::readerGone(int error) const {
  // A terminal that hung up fails with EIO; on a file, EIO is the disk's, and it may recover.
  return error == EPIPE || error == EBADF || error == ECONNRESET || error == ENOTCONN ||
         (error == EIO && outputIsTerminal_);
}

void LineFrontEnd::writeWhatWaits() {
  while (!readerGone_ && wantsToWrite()) {
    // A line partly written goes on first; only then does the newest line start.
    const bool starting = unfinished_.empty();
    std::string& line = starting ? waiting_ : unfinished_;
    ssize_t written = output_.write({line});
    if (written > 0) {
      writeFailureReported_ = false;
      if (starting) {
        unfinished_.swap(waiting_);
        lineWaits_ = false;
      }
      unfinished_.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    int error = written == 0 ? EAGAIN : errno;
    if (error == EINTR) continue;
    // The reader is behind: the event loop waits for room. A line not started stays where a newer
    // one replaces it.
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    if (readerGone(error)) {
      readerGone_ = true;
      lineWaits_ = false;
      unfinished_.clear();
      fw::runtime::quit(0);
      return;
    }
    // A full disk, say: what waits stays whole for the next try, so no line is ever cut.
    writeFailed_ = true;
    reportWriteFailure(error);
  }
}

void LineFrontEnd::reportWriteFailure(int error) {
  if (writeFailureReported_) return;
  writeFailureReported_ = true;
  // Names the file behind standard output, where there is one.
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", output_.fd());
  char path[PATH_MAX] = {};
  ssize_t length = readlink(link, path, sizeof path - 1);
  std::string_view target = length > 0 ? std::string_view(path, static_cast<std::size_t>(length))
                                        : std::string_view("standard output");
  errors_.writeLine({"cannot write the status title to ", target, ": ", fw::errorText(error),
                     "; it is written whole once there is room"});
}
