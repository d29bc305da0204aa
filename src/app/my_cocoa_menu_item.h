#pragma once

#include <cstdint>

#include "platform/kit/ns_menu_kit.h"

// An action item of the status menu; its ID says what choosing it does.
class MyCocoamenuitem : public NSMenuItemKit {
 public:
  using NSMenuItemKit::NSMenuItemKit;

  // 1: save the settings and quit, even when the save fails; 2: reset both peaks; anything else:
  // nothing.
  std::int64_t ID = 0;

  void Event_Action();

 protected:
  void Action() override { Event_Action(); }
};
