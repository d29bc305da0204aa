/*
 * Implements menu items and menus: every setter stores its value and then tells the kit display,
 * titles through menuItemTitleSet and other changes through widgetChanged. Choosing an item runs
 * its Action hook under fw::runHandler, named after the item's current title.
 */
#include "platform/kit/ns_menu_kit.h"

#include "platform/framework/exceptions.h"
#include "platform/framework/unhandled_exception.h"
#include "platform/kit/kit_display.h"

NSMenuItemKit::NSMenuItemKit(std::string title, std::string keyEquivalent)
    : title_(std::move(title)), keyEquivalent_(std::move(keyEquivalent)) {}

void NSMenuItemKit::CreateMenuItem(std::string title, std::string keyEquivalent) {
  title_ = std::move(title);
  keyEquivalent_ = std::move(keyEquivalent);
  separator_ = false;
  kit::display().widgetChanged();
}

void NSMenuItemKit::CreateSeparator() {
  title_.clear();
  keyEquivalent_.clear();
  separator_ = true;
  kit::display().widgetChanged();
}

void NSMenuItemKit::Title(std::string title) {
  title_ = std::move(title);
  kit::display().menuItemTitleSet(*this, title_);
}

void NSMenuItemKit::view(std::shared_ptr<NSViewKit> view) {
  view_ = std::move(view);
  kit::display().widgetChanged();
}

void NSMenuItemKit::userChoose() {
  // Separators never raise Action.
  if (separator_) return;
  fw::runHandler("menu item \"" + title_ + "\" Action", [this] { Action(); });
}

void NSMenuKit::addItem(std::shared_ptr<NSMenuItemKit> item) {
  // A null item is rejected with NilObjectException before anything is stored or shown.
  if (item == nullptr) throw fw::NilObjectException("addItem was given a nil menu item");
  items_.push_back(std::move(item));
  kit::display().widgetChanged();
}
