/*
 * Popover availability and the sleep hook both live in kit::state(), so resetting the state
 * restores their defaults.
 */
#include "platform/kit/small_kits.h"

#include <time.h>

#include <cerrno>
#include <cmath>

#include "platform/kit/kit_state.h"

bool NSPopoverKit::available() { return kit::state().popoverAvailable; }

void NSPopoverKit::setAvailable(bool available) { kit::state().popoverAvailable = available; }

void DelayKit::delay(double seconds) {
  // An installed sleeper receives every duration, even zero or negative ones.
  if (kit::state().sleeper) {
    kit::state().sleeper(seconds);
    return;
  }
  // Zero, negative and NaN durations return at once.
  if (!(seconds > 0)) return;
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(seconds);
  // Example: 2.25 seconds becomes tv_sec 2 and tv_nsec 250000000.
  remaining.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  // A signal cuts the sleep short; the pause is still owed in full.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void DelayKit::setSleeper(std::function<void(double)> sleeper) {
  kit::state().sleeper = std::move(sleeper);
}
