#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kit/ns_menu_kit.h"

// An item of the status bar: a title, and a menu that opens when the user clicks it.
class NSStatusItemKit : public std::enable_shared_from_this<NSStatusItemKit> {
 public:
  NSStatusItemKit() = default;
  NSStatusItemKit(const NSStatusItemKit&) = delete;
  NSStatusItemKit& operator=(const NSStatusItemKit&) = delete;

  // Puts the item into the status bar; true when it is there afterwards.
  bool CreateMenu();
  // Takes the item out of the status bar.
  void Close();
  bool inStatusBar() const;

  bool HighlightMode() const { return highlightMode_; }
  void HighlightMode(bool on);
  const std::string& Title() const { return title_; }
  void Title(std::string title);
  const std::shared_ptr<NSMenuKit>& menu() const { return menu_; }
  void menu(std::shared_ptr<NSMenuKit> menu);

 private:
  bool highlightMode_ = false;
  std::string title_;
  std::shared_ptr<NSMenuKit> menu_;
};

namespace NSStatusBarKit {
// The items in the status bar, left to right in the order they were put there.
const std::vector<std::shared_ptr<NSStatusItemKit>>& items();
}  // namespace NSStatusBarKit
