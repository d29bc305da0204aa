#pragma once

#include <functional>
#include <memory>

#include "platform/framework/menu_item.h"

// Runs the program from start-up to the end of the event loop and gives the exit status: that of
// the quit request, or 1 when start-up fails. The menu bar comes from menuBar (Menu::instance()
// unless a test gives another).
int runKelvarin(const std::function<std::shared_ptr<fw::MenuBar>()>& menuBar = {});
