#include "platform/framework/unhandled_exception.h"

#include "platform/framework/exceptions.h"
#include "platform/framework/front_end.h"

namespace fw {

std::string describeUnhandledException(std::string_view where, const std::exception& error) {
  const auto* runtime = dynamic_cast<const RuntimeException*>(&error);
  std::string text(where);
  text += ": ";
  text += runtime != nullptr ? runtime->className() : "exception";
  text += ": ";
  text += error.what();
  return text;
}

void reportUnhandledException(std::string_view where, const std::exception& error) {
  frontEnd().reportError(describeUnhandledException(where, error));
}

}  // namespace fw
