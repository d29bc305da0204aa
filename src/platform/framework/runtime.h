#pragma once

#include <memory>

#include "platform/framework/application.h"

// Process-wide framework state. Everything here runs on the main thread.
namespace fw::runtime {

void setHighResolution(bool on);
bool highResolution();

// Makes the framework's built-in types ready; start-up does this before any object is made.
void readyBuiltInTypes();
bool builtInTypesReady();

// The application object; nothing until one is registered.
void registerApplication(std::shared_ptr<Application> application);
std::shared_ptr<Application> application();

// Asks the event loop to end: it raises Close, returns, and the process exits with exitCode.
void quit(int exitCode);

// Raises Open on the registered application, runs the event loop until quit, raises Close and
// gives the exit status: the quit's, or 1 when the Close handler raised (it was reported).
int run();

// Forgets the application, the live windows, the timers and any quit request (for tests).
void reset();

}  // namespace fw::runtime
