#include "app/my_cocoa_menu_item.h"

#include <exception>

#include "app/kelvarin.h"
#include "app/pref.h"
#include "platform/framework/runtime.h"

void MyCocoamenuitem::Event_Action() {
  if (ID == 2) {
    // The item keeps showing the old peaks until a tick raises one.
    RequiredApp()->maxGPUCLK = 0;
    RequiredApp()->maxTemp = 0;
  } else if (ID == 1) {
    // Quit always quits. The Close handler saves once more on the way out and reports a failure
    // there, ending with status 1; reporting this one too would only say the same thing twice.
    try {
      Pref::save();
    } catch (const std::exception&) {
    }
    fw::runtime::quit(0);
  }
}
