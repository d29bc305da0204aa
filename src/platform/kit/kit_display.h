#pragma once

#include <string>

class NSStatusItemKit;
class NSMenuItemKit;

// What the widget kit tells the front-end that draws its widgets. The kit keeps every widget's
// state; a front-end reads it back when told something changed.
class KitDisplay {
 public:
  virtual ~KitDisplay() = default;
  virtual void statusItemAdded(NSStatusItemKit&) {}
  virtual void statusItemRemoved(NSStatusItemKit&) {}
  virtual void statusTitleSet(NSStatusItemKit&, const std::string& /*title*/) {}
  virtual void menuItemTitleSet(NSMenuItemKit&, const std::string& /*title*/) {}
  // Anything else that changes what is drawn: a menu attached, a slider moved, a label's text.
  virtual void widgetChanged() {}
};

namespace kit {

// The display in use; one that shows nothing until another is installed.
KitDisplay& display();

// Installs a display (not owned), or the one that shows nothing with nullptr.
void setDisplay(KitDisplay* display);

// Binds the kit's members; start-up does this before any kit object is made.
void bind();
bool bound();

// Forgets every status item, the statistics source and the test switches (for tests).
void reset();

}  // namespace kit
