#include "app/startup.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/linux/amdgpu/amdgpu_statistics_source.h"
#include "platform/linux/front_end_choice.h"

int main() {
  // Held to the end of the run: releasing it restores the terminal, whichever way the run ends.
  auto frontEnd = platform_linux::installFrontEnd();
  IORegistryKit::setSource(platform_linux::makeStatisticsSource());
  int status = runKelvarin();
  IORegistryKit::setSource(nullptr);
  return status;
}
