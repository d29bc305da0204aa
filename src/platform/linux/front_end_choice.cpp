#include "platform/linux/front_end_choice.h"

#include "platform/linux/line_front_end.h"

namespace platform_linux {

std::shared_ptr<void> installFrontEnd() {
  auto frontEnd = std::make_shared<LineFrontEnd>();
  fw::setFrontEnd(frontEnd.get());
  kit::setDisplay(frontEnd.get());
  // Released at the end of the run: the framework and the kit fall back to their defaults first.
  return std::shared_ptr<void>(frontEnd.get(), [frontEnd](void*) {
    fw::setFrontEnd(nullptr);
    kit::setDisplay(nullptr);
  });
}

}  // namespace platform_linux
