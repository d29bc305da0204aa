/*
 * Acts as the user by calling each widget's user hook, which raises its Action.
 */
#include "platform/kit/memory_front_end.h"

#include "platform/kit/ns_menu_kit.h"
#include "platform/kit/ns_view_kit.h"

void MemoryFrontEnd::choose(NSMenuItemKit& item) { item.userChoose(); }

void MemoryFrontEnd::moveSlider(NSSliderKit& slider, std::int64_t value) { slider.userMoveTo(value); }
