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
    // A line partly written goes on first; only then does the newest title start.
    const bool starting = unfinished_.empty();
    std::string& line = starting ? waiting_ : unfinished_;
    ssize_t written = output_.write({line});
    if (written > 0) {
      if (starting) {
        unfinished_.swap(waiting_);
        titleWaits_ = false;
      }
      unfinished_.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    int error = written == 0 ? EAGAIN : errno;
    if (error == EINTR) continue;
    // The reader is behind: the event loop waits for room. A title not started stays where a newer
    // one replaces it.
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    line.clear();
    if (starting) titleWaits_ = false;
    if (readerGone(error)) {
      readerGone_ = true;
      titleWaits_ = false;
      fw::runtime::quit(0);
    }
    // Any other failure (a full disk, say) loses this line; the next title tries again.
  }
}
