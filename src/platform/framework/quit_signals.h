#pragma once

#include <signal.h>

namespace fw {

// Holds SIGINT, SIGTERM and SIGHUP back while it lives and makes them readable from a descriptor
// instead, so a quit never interrupts a handler halfway and always runs Close like the Quit item
// does; one that comes before the event loop runs waits for it. A signal the parent set to be
// ignored (nohup's hang-up) stays ignored. Holders nest; the event loop reads from the innermost.
class QuitSignals {
 public:
  // Raises RuntimeException when the signals cannot be read from a descriptor.
  QuitSignals();
  // The outermost holder discards quit signals still pending or arriving while it ends: the quit
  // they ask for is already done or under way, and let through they would kill the process. An
  // inner one leaves them pending for the holder around it.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Readable while a quit signal is pending.
  int fd() const { return fd_; }
  // Takes every pending quit signal; whether there was one.
  bool take();

  // The innermost live holder, or nullptr.
  static QuitSignals* current();

 private:
  sigset_t held_{};
  sigset_t previousMask_{};
  int fd_ = -1;
  QuitSignals* outer_ = nullptr;
};

}  // namespace fw
