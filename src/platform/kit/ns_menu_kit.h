#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kit/ns_view_kit.h"

// A menu item: titled (CreateMenuItem) or a separator (CreateSeparator), optionally showing a view.
class NSMenuItemKit {
 public:
  NSMenuItemKit(std::string title, std::string keyEquivalent);
  virtual ~NSMenuItemKit() = default;
  NSMenuItemKit(const NSMenuItemKit&) = delete;
  NSMenuItemKit& operator=(const NSMenuItemKit&) = delete;

  void CreateMenuItem(std::string title, std::string keyEquivalent);
  void CreateSeparator();
  bool isSeparator() const { return separator_; }

  const std::string& Title() const { return title_; }
  void Title(std::string title);
  // Empty: no shortcut.
  const std::string& keyEquivalent() const { return keyEquivalent_; }

  const std::shared_ptr<NSViewKit>& view() const { return view_; }
  void view(std::shared_ptr<NSViewKit> view);

  // The user chose the item: raises Action; an exception from the handler is reported.
  void userChoose();

 protected:
  // The Action event; a menu item class handles it by overriding this hook.
  virtual void Action() {}

 private:
  std::string title_;
  std::string keyEquivalent_;
  bool separator_ = false;
  std::shared_ptr<NSViewKit> view_;
};

class NSMenuKit {
 public:
  explicit NSMenuKit(std::string title) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  // Appends an item after those already there.
  void addItem(std::shared_ptr<NSMenuItemKit> item);
  const std::vector<std::shared_ptr<NSMenuItemKit>>& items() const { return items_; }

 private:
  std::string title_;
  std::vector<std::shared_ptr<NSMenuItemKit>> items_;
};
