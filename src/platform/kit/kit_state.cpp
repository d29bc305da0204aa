/*
 * Keeps one State for the whole process behind state(); display() hands out the installed display,
 * or a default KitDisplay when none is set.
 */
#include "platform/kit/kit_state.h"

#include "platform/kit/kit_display.h"
#include "platform/kit/ns_status_item_kit.h"
#include "platform/kit/statistics_source.h"

namespace kit {

namespace {
KitDisplay showsNothing;
}  // namespace

State& state() {
  // Never destroyed: status items may be released during static destruction.
  static auto* held = new State;
  return *held;
}

KitDisplay& display() { return state().display != nullptr ? *state().display : showsNothing; }

void setDisplay(KitDisplay* display) { state().display = display; }

void bind() { state().bound = true; }
bool bound() { return state().bound; }

void reset() {
  KitDisplay* display = state().display;
  // Resetting keeps the installed display, so a front end survives a fresh start.
  state() = State{};
  state().display = display;
}

}  // namespace kit
