#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fw {

// An item of the application's menu bar; the menu bar itself is one whose children are its menus.
class MenuItem {
 public:
  MenuItem() = default;
  virtual ~MenuItem() = default;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  bool autoEnable() const { return autoEnable_; }
  void setAutoEnable(bool on) { autoEnable_ = on; }
  bool visible() const { return visible_; }
  void setVisible(bool on) { visible_ = on; }
  const std::string& keyboardShortcut() const { return keyboardShortcut_; }
  void setKeyboardShortcut(std::string shortcut) { keyboardShortcut_ = std::move(shortcut); }

  // Appends a child after those already there.
  void append(std::shared_ptr<MenuItem> child);
  const std::vector<std::shared_ptr<MenuItem>>& children() const { return children_; }

 private:
  std::string name_;
  std::string text_;
  bool autoEnable_ = true;
  bool visible_ = true;
  std::string keyboardShortcut_;
  std::vector<std::shared_ptr<MenuItem>> children_;
};

// The application's menu bar; takes top-level menus as soon as it exists.
class MenuBar : public MenuItem {};

}  // namespace fw
