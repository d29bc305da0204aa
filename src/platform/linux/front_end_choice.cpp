#include "platform/linux/front_end_choice.h"

#include <unistd.h>

#include <exception>

#include "platform/framework/exceptions.h"
#include "platform/framework/nonblocking_output.h"
#include "platform/linux/line_front_end.h"
#include "platform/linux/terminal/foreground.h"
#include "platform/linux/terminal/terminal_front_end.h"

namespace platform_linux {

namespace {

template <class FrontEnd>
std::shared_ptr<void> install(std::shared_ptr<FrontEnd> frontEnd) {
  fw::setFrontEnd(frontEnd.get());
  kit::setDisplay(frontEnd.get());
  // Released at the end of the run: the framework and the kit fall back to their defaults before
  // the front-end goes (for the terminal one, that is when the terminal is restored).
  return std::shared_ptr<void>(frontEnd.get(), [frontEnd](void*) mutable {
    fw::setFrontEnd(nullptr);
    kit::setDisplay(nullptr);
    frontEnd.reset();
  });
}

// The terminal front-end, once the terminal is this process's to take; nothing when a quit signal
// came while it waited for that.
std::shared_ptr<TerminalFrontEnd> terminalFrontEnd() {
  switch (terminal::waitForTheForeground(STDOUT_FILENO)) {
    case terminal::Foreground::Ours:
      break;
    case terminal::Foreground::QuitAsked:
      return nullptr;
    case terminal::Foreground::CannotWait:
      throw fw::RuntimeException(
          "started in the background, where it cannot wait to be brought forward");
  }
  return std::make_shared<TerminalFrontEnd>();
}

}  // namespace

std::shared_ptr<void> installFrontEnd() {
  if (isatty(STDOUT_FILENO)) {
    try {
      auto terminal = terminalFrontEnd();
      return terminal != nullptr ? install(terminal) : nullptr;
    } catch (const std::exception& error) {
      // Nothing is drawn yet, so standard error is still ours to write to.
      fw::writeErrorLine({"cannot use the terminal (", error.what(), "); writing lines instead"});
    }
  }
  return install(std::make_shared<LineFrontEnd>());
}

}  // namespace platform_linux
