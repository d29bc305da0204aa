/*
 * Keeps the process-wide settings and the registered application in one State, and hands run and
 * quit to the event loop.
 */
#include "platform/framework/runtime.h"

#include "platform/framework/event_loop.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/timer.h"
#include "platform/framework/window.h"

namespace fw::runtime {

namespace {
struct State {
  bool highResolution = false;
  bool builtInTypesReady = false;
  std::shared_ptr<Application> application;
};

State& state() {
  // Made with new and never deleted, so no destructor runs at exit and code running during static
  // destruction can still reach it.
  static auto* held = new State;
  return *held;
}
}  // namespace

void setHighResolution(bool on) { state().highResolution = on; }
bool highResolution() { return state().highResolution; }

void readyBuiltInTypes() { state().builtInTypesReady = true; }
bool builtInTypesReady() { return state().builtInTypesReady; }

void registerApplication(std::shared_ptr<Application> application) {
  if (application == nullptr) throw NilObjectException("cannot register a nil application object");
  state().application = std::move(application);
}

std::shared_ptr<Application> application() { return state().application; }

void quit(int exitCode) { eventLoop().requestQuit(exitCode); }

int run() {
  // The local copy keeps the application alive for the whole loop even if it is replaced or reset
  // meanwhile.
  std::shared_ptr<Application> application = state().application;
  if (application == nullptr) throw NilObjectException("no application object is registered");
  return eventLoop().run(*application);
}

void reset() {
  windows::reset();
  timerScheduler().clear();
  eventLoop().reset();
  // Clears both flags too: builtInTypesReady() reads false until readyBuiltInTypes runs again.
  state() = State{};
}

}  // namespace fw::runtime
