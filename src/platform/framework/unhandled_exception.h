#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace fw {

// The text of an unhandled-exception report: where it escaped, the exception's class and message.
std::string describeUnhandledException(std::string_view where, const std::exception& error);

// The unhandled-exception routine: reports an exception that escaped a handler on the front-end.
void reportUnhandledException(std::string_view where, const std::exception& error);

// Runs one handler; an exception that leaves it is reported and the caller goes on.
template <class Handler>
void runHandler(std::string_view where, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    reportUnhandledException(where, error);
  }
}

}  // namespace fw
