#pragma once

#include <memory>

#include "platform/framework/front_end.h"
#include "platform/kit/kit_display.h"

namespace platform_linux {

// Installs the front-end for this process (a terminal on standard output gets the terminal one,
// anything else the line one) and keeps it until the returned object is released. Started in the
// background, it waits to be brought forward before it takes the terminal; it gives nothing when
// a quit signal ends that wait, and then no front-end is installed.
std::shared_ptr<void> installFrontEnd();

}  // namespace platform_linux
