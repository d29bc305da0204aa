/*
 * Builds the menu bar once and keeps it in a process-wide slot; instance runs Constructor,
 * appending two untitled empty menus, before storing it.
 */
#include "app/menu.h"

namespace {
std::shared_ptr<Menu>& slot() {
  // Allocated with new and never deleted, so the slot stays valid during static destruction.
  static auto* held = new std::shared_ptr<Menu>;
  return *held;
}
}  // namespace

std::shared_ptr<Menu> Menu::instance() {
  if (slot() == nullptr) {
    auto menu = std::make_shared<Menu>();
    menu->Constructor();
    slot() = menu;
  }
  return slot();
}

void Menu::forgetInstance() { slot() = nullptr; }

void Menu::Constructor() {
  Untitled0();
  Untitled1();
}

void Menu::Untitled0() { appendUntitledMenu("UntitledMenu3"); }

void Menu::Untitled1() { appendUntitledMenu("UntitledMenu4"); }

void Menu::appendUntitledMenu(const std::string& name) {
  auto menu = std::make_shared<fw::MenuItem>();
  menu->setName(name);
  menu->setAutoEnable(false);
  menu->setText("");
  menu->setVisible(true);
  menu->setKeyboardShortcut("");
  append(std::move(menu));
}
