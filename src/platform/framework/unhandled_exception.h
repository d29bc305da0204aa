#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace fw {

// The unhandled-exception routine: reports an exception that escaped the work named where on the
// front-end, as one line naming the work, the exception's class and its message. It never throws: a
// report the front-end cannot make goes to standard error as it is.
void reportUnhandledException(std::string_view where, const std::exception& error) noexcept;
// The same for an exception that is no std::exception.
void reportUnknownException(std::string_view where) noexcept;

// The work named where has just succeeded: a report of its last failure no longer holds.
void workSucceeded(std::string_view where) noexcept;

// Runs one handler; an exception that leaves it is reported and the caller goes on. Whether it
// succeeded.
template <class Handler>
bool runHandler(std::string_view where, Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    reportUnhandledException(where, error);
    return false;
  } catch (...) {
    reportUnknownException(where);
    return false;
  }
  workSucceeded(where);
  return true;
}

}  // namespace fw
