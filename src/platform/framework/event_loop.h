#pragma once

#include "platform/framework/application.h"

namespace fw {

// The one-thread event loop: waits in poll(2) on the front-end's input, on room in its output while
// something waits to be written, and on SIGINT, SIGTERM and SIGHUP, with the timeout at the next
// timer deadline, so nothing wakes between events.
class EventLoop {
 public:
  // Raises Open, runs until a quit is requested, raises Close and gives the exit status.
  int run(Application& application);

  void requestQuit(int exitCode);
  bool quitRequested() const { return quitRequested_; }
  void reset();

 private:
  bool quitRequested_ = false;
  int exitCode_ = 0;
};

EventLoop& eventLoop();

}  // namespace fw
