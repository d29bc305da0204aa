#pragma once

#include <string>
#include <vector>

#include "platform/framework/front_end.h"
#include "platform/kit/kit_display.h"

class NSMenuItemKit;
class NSSliderKit;

// A front-end that shows nothing and remembers everything it was asked to show, in order, and
// acts as a user would. Tests install it to see what a user would have seen.
class MemoryFrontEnd : public fw::FrontEnd, public KitDisplay {
 public:
  struct MenuItemTitle {
    const NSMenuItemKit* item;
    std::string title;
  };

  void showMessage(const std::string& text) override { messages.push_back(text); }
  void reportError(const std::string& text) override { errors.push_back(text); }
  void errorPassed() override { ++errorsPassed; }

  void statusItemAdded(NSStatusItemKit&) override { ++statusItemsAdded; }
  void statusItemRemoved(NSStatusItemKit&) override { ++statusItemsRemoved; }
  void statusTitleSet(NSStatusItemKit&, const std::string& title) override {
    statusTitles.push_back(title);
  }
  void menuItemTitleSet(NSMenuItemKit& item, const std::string& title) override {
    menuItemTitles.push_back({&item, title});
  }
  void widgetChanged() override { ++widgetChanges; }

  // The user chooses a menu item, or moves a slider to value.
  static void choose(NSMenuItemKit& item);
  static void moveSlider(NSSliderKit& slider, std::int64_t value);

  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<std::string> statusTitles;
  std::vector<MenuItemTitle> menuItemTitles;
  int statusItemsAdded = 0;
  int statusItemsRemoved = 0;
  int errorsPassed = 0;
  int widgetChanges = 0;
};
