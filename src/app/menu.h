#pragma once

#include <memory>

#include "platform/framework/menu_item.h"

// The application's menu bar: two empty, untitled top-level menus.
class Menu : public fw::MenuBar {
 public:
  // The single instance, made and built on first use. A failed build leaves no instance.
  static std::shared_ptr<Menu> instance();
  // Empties the slot (for tests).
  static void forgetInstance();

  void Constructor();
  void Untitled0();
  void Untitled1();

 private:
  void appendUntitledMenu(const std::string& name);
};
