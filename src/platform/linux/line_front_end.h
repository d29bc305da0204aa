#pragma once

#include <string>

#include "platform/framework/front_end.h"
#include "platform/kit/kit_display.h"

// For status-bar programs and pipes: every status title set is one line on standard output;
// messages and error reports are one line each on standard error.
class LineFrontEnd : public fw::StandardErrorFrontEnd, public KitDisplay {
 public:
  void statusTitleSet(NSStatusItemKit& item, const std::string& title) override;
};
