/*
 * Keeps a registry of live windows shared by the whole process, together with each window's named
 * controls and its settings. The registry holds strong references and is never destroyed.
 * construct adds the window before running its hooks and takes it out again if they throw. close
 * and reset remove windows. Controls are kept as name and control pairs in the order they were
 * registered. Setting names are checked against a fixed list.
 */
#include "platform/framework/window.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace fw {

namespace {

std::vector<std::shared_ptr<Window>>& liveWindows() {
  static auto* windows = new std::vector<std::shared_ptr<Window>>;
  return *windows;
}

constexpr std::array<std::string_view, 22> windowSettings = {
    "Width",          "Height",         "MinimumWidth",     "MinimumHeight",      "MaximumWidth",
    "MaximumHeight",  "Type",           "Title",            "HasCloseButton",     "Resizeable",
    "HasMaximizeButton", "HasMinimizeButton", "HasFullScreenButton", "Composite", "MacProcID",
    "FullScreen",     "LiveResize",     "DefaultLocation",  "Visible",            "HasBackgroundColor",
    "BackgroundColor", "MenuBarVisible"};

}  // namespace

void Window::construct() {
  // The window is added before the hooks run, so CreateControls can already find it through
  // live(). shared_from_this requires that the window is owned by a shared_ptr.
  liveWindows().push_back(shared_from_this());
  try {
    CreateControls();
    Layout();
  } catch (...) {
    close();
    throw;
  }
}

std::shared_ptr<Window> Window::live(const std::string& className) {
  for (const auto& window : liveWindows()) {
    // Returns the earliest added window whose class name matches exactly.
    if (window->className() == className) return window;
  }
  return nullptr;
}

void Window::close() {
  // Matches by address, so closing a window that is not live does nothing.
  std::erase_if(liveWindows(), [this](const std::shared_ptr<Window>& window) { return window.get() == this; });
}

void Window::registerControl(const std::string& name, std::shared_ptr<Control> control) {
  if (control == nullptr) throw NilObjectException("cannot register a nil control as \"" + name + "\"");
  // The lookup is linear and matches the exact, case-sensitive name.
  if (this->control(name) != nullptr) {
    throw RuntimeException("window " + className_ + " already has a control named \"" + name + "\"");
  }
  control->setName(name);
  controls_.emplace_back(name, std::move(control));
}

std::shared_ptr<Control> Window::control(const std::string& name) const {
  for (const auto& [controlName, control] : controls_) {
    if (controlName == name) return control;
  }
  return nullptr;
}

void Window::applyProperties(const PropertyList& properties) {
  for (const auto& [name, value] : properties) {
    // Settings that come before an unknown name have already been stored when this throws.
    if (std::find(windowSettings.begin(), windowSettings.end(), name) == windowSettings.end()) {
      throw RuntimeException("window " + className_ + " has no setting \"" + name + "\"");
    }
    properties_.set(name, value);
  }
}

namespace windows {
// Drops the registry's references; windows still held elsewhere stay alive.
void reset() { liveWindows().clear(); }
}  // namespace windows

}  // namespace fw
