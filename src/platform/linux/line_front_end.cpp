#include "platform/linux/line_front_end.h"

#include <cerrno>

#include "platform/framework/runtime.h"

namespace {

// Failures that mean nobody will ever read what is written.
bool readerGone(int error) {
  return error == EPIPE || error == EBADF || error == EIO || error == ECONNRESET ||
         error == ENOTCONN;
}

}  // namespace

LineFrontEnd::LineFrontEnd(int outputFd, int errorFd) : output_(outputFd), errors_(errorFd) {}

void LineFrontEnd::showMessage(const std::string& text) { errors_.writeLine({text}); }

void LineFrontEnd::reportError(const std::string& text) {
  if (text == lastError_) return;
  lastError_ = text;
  errors_.writeLine({text});
}

void LineFrontEnd::statusTitleSet(NSStatusItemKit&, const std::string& title) {
  if (readerGone_) return;
  // A title the reader has not started on yet is dropped for the newer one: a status bar wants
  // what is true now.
  waiting_.assign(title);
  waiting_ += '\n';
  titleWaits_ = true;
  writeWhatWaits();
}

void LineFrontEnd::writeWhatWaits() {
  while (!readerGone_ && wantsToWrite()) {
    if (unfinished_.empty()) {
      unfinished_.swap(waiting_);
      titleWaits_ = false;
    }
    ssize_t written = output_.write({unfinished_});
    if (written > 0) {
      unfinished_.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    int error = written == 0 ? EAGAIN : errno;
    if (error == EINTR) continue;
    // The reader is behind: the event loop waits for room.
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    unfinished_.clear();
    if (readerGone(error)) {
      readerGone_ = true;
      titleWaits_ = false;
      fw::runtime::quit(0);
    }
    // Any other failure (a full disk, say) loses this line; the next title tries again.
  }
}
