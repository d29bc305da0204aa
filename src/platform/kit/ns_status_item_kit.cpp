/*
 * Status items put themselves into the process-wide list in kit::state(), which holds a shared_ptr
 * to each and so keeps it alive while shown; NSStatusBarKit::items exposes that list. Membership
 * is judged by pointer identity, so repeated CreateMenu or Close calls change nothing, and each
 * setter tells the display.
 */
#include "platform/kit/ns_status_item_kit.h"

#include <algorithm>

#include "platform/kit/kit_display.h"
#include "platform/kit/kit_state.h"

bool NSStatusItemKit::CreateMenu() {
  if (!inStatusBar()) {
    // shared_from_this requires the item to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    kit::state().statusItems.push_back(shared_from_this());
    kit::display().statusItemAdded(*this);
  }
  return true;
}

void NSStatusItemKit::Close() {
  if (!inStatusBar()) return;
  std::erase_if(kit::state().statusItems,
                [this](const std::shared_ptr<NSStatusItemKit>& item) { return item.get() == this; });
  kit::display().statusItemRemoved(*this);
}

bool NSStatusItemKit::inStatusBar() const {
  const auto& items = kit::state().statusItems;
  return std::any_of(items.begin(), items.end(),
                     [this](const std::shared_ptr<NSStatusItemKit>& item) { return item.get() == this; });
}

void NSStatusItemKit::HighlightMode(bool on) {
  highlightMode_ = on;
  kit::display().widgetChanged();
}

void NSStatusItemKit::Title(std::string title) {
  title_ = std::move(title);
  kit::display().statusTitleSet(*this, title_);
}

void NSStatusItemKit::menu(std::shared_ptr<NSMenuKit> menu) {
  menu_ = std::move(menu);
  kit::display().widgetChanged();
}

namespace NSStatusBarKit {
const std::vector<std::shared_ptr<NSStatusItemKit>>& items() { return kit::state().statusItems; }
}  // namespace NSStatusBarKit
