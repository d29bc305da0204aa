#include "platform/framework/unhandled_exception.h"

#include "platform/framework/exceptions.h"
#include "platform/framework/front_end.h"
#include "platform/framework/nonblocking_output.h"

namespace fw {

namespace {

// The work whose failure the front-end was told of last; empty once it has succeeded since.
std::string& failedWork() {
  static auto* work = new std::string;
  return *work;
}

void report(std::string_view where, std::string_view className, std::string_view message) noexcept {
  try {
    std::string text(where);
    text += ": ";
    text += className;
    text += ": ";
    text += message;
    frontEnd().reportError(text);
    failedWork().assign(where);
  } catch (...) {
    // Out of memory, or a front-end that failed: the report still reaches someone.
    failedWork().clear();
    writeErrorLine({where, ": ", className, ": ", message});
  }
}

}  // namespace

void reportUnhandledException(std::string_view where, const std::exception& error) noexcept {
  const auto* runtime = dynamic_cast<const RuntimeException*>(&error);
  report(where, runtime != nullptr ? runtime->className() : "exception", error.what());
}

void reportUnknownException(std::string_view where) noexcept {
  report(where, "exception", "an exception of unknown type");
}

void workSucceeded(std::string_view where) noexcept {
  std::string& failed = failedWork();
  if (failed.empty() || failed != where) return;
  failed.clear();
  try {
    frontEnd().errorPassed();
  } catch (...) {
    // The report stays on show a while longer; nothing is lost.
  }
}

}  // namespace fw
