#include <unistd.h>

#include <exception>

#include "app/startup.h"
#include "platform/framework/nonblocking_output.h"
#include "platform/framework/quit_signals.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"
#include "platform/linux/front_end_choice.h"
#include "platform/linux/process_setup.h"

namespace {

int runWithFrontEnd() {
  // Held to the end of the run: releasing it restores the terminal, whichever way the run ends.
  auto frontEnd = platform_linux::installFrontEnd();
  // Quit while it waited to be brought forward: nothing has run, so there is nothing to save.
  if (frontEnd == nullptr) return 0;
  IORegistryKit::setSource(platform_linux::makeStatisticsSource());
  int status = runKelvarin();
  IORegistryKit::setSource(nullptr);
  return status;
}

}  // namespace

int main() {
  platform_linux::prepareProcess();
  try {
    // From here on a quit signal waits for the event loop, which quits with status 0 after Close,
    // however early it came.
    fw::QuitSignals quitSignals;
    return runWithFrontEnd();
  } catch (const std::exception& error) {
    fw::writeErrorLine({"start-up: ", error.what()});
    return 1;
  }
}
