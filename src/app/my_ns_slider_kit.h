#pragma once

#include <memory>

#include "platform/kit/ns_view_kit.h"

// The refresh slider: its value is the refresh interval in milliseconds.
class MyNSSliderKit : public NSSliderKit {
 public:
  using NSSliderKit::NSSliderKit;

  std::shared_ptr<NSTextViewKit> mylabel;  // shows the interval

  // Shows the value in the label, makes it the timer's period and saves the settings.
  void Event_Action();

 protected:
  void Action() override { Event_Action(); }
};
