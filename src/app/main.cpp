#include "app/startup.h"
#include "platform/linux/front_end_choice.h"

int main() {
  auto frontEnd = platform_linux::installFrontEnd();
  return runKelvarin();
}
