#pragma once

#include <memory>

#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"

// Reads the application object's protected and private properties for tests.
struct KelvarinInspector {
  static const std::shared_ptr<NSMenuKit>& m(const Kelvarin& app) { return app.m; }
  static const std::shared_ptr<MyCocoamenuitem>& DisplayMenu(const Kelvarin& app) {
    return app.DisplayMenu;
  }
};
