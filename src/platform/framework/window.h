#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/control.h"
#include "platform/framework/dictionary.h"
#include "platform/framework/exceptions.h"

namespace fw {

// A window of the framework. Each class has at most one live window, found by its class name.
// Windows here are never drawn: they hold controls (the timer) and their settings.
class Window : public std::enable_shared_from_this<Window> {
 public:
  explicit Window(std::string className) : className_(std::move(className)) {}
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& className() const { return className_; }

  // Builds the window: it becomes the live window of its class, then CreateControls and Layout are
  // raised. An exception from either leaves it no longer live and passes on.
  void construct();

  // The live window of a class, or nothing.
  static std::shared_ptr<Window> live(const std::string& className);

  // The window stops being its class's live window; what else holds it keeps it.
  void close();

  // Holds control under name, replacing none: a name is registered once.
  void registerControl(const std::string& name, std::shared_ptr<Control> control);

  // The control registered under name, or nothing.
  std::shared_ptr<Control> control(const std::string& name) const;

  // Applies the window's settings in order; raises RuntimeException naming an unknown setting.
  void applyProperties(const PropertyList& properties);

  // A setting's value; raises KeyNotFoundException for one never set.
  const Variant& property(const std::string& name) const { return properties_.value(name); }

 protected:
  virtual void CreateControls() {}
  virtual void Layout() {}

 private:
  std::string className_;
  Dictionary properties_;
  std::vector<std::pair<std::string, std::shared_ptr<Control>>> controls_;
};

// Allocates a control of class C for window; the caller registers it.
template <class C>
std::shared_ptr<C> newControl(Window& window) {
  return std::make_shared<C>(window.weak_from_this());
}

// The framework's type-tested cast: nothing stays nothing; an object of another class raises.
// what is a view so that a cast that succeeds, as App() does on every access, allocates nothing.
template <class To, class From>
std::shared_ptr<To> castTo(const std::shared_ptr<From>& object, std::string_view what) {
  if (object == nullptr) return nullptr;
  auto result = std::dynamic_pointer_cast<To>(object);
  if (result == nullptr) {
    throw TypeMismatchException(std::string(what) + " is not of the expected class");
  }
  return result;
}

// A delegate that calls method on target without keeping target alive; calling it once the target
// is gone raises NilObjectException naming what it was bound to.
template <class Target, class Argument>
std::function<void(Argument&)> weakDelegate(const std::shared_ptr<Target>& target,
                                            void (Target::*method)(Argument&), std::string what) {
  std::weak_ptr<Target> weakTarget = target;
  return [weakTarget, method, what = std::move(what)](Argument& argument) {
    std::shared_ptr<Target> held = weakTarget.lock();
    if (held == nullptr) throw NilObjectException("the target of " + what + " is gone");
    ((*held).*method)(argument);
  };
}

namespace windows {
// Forgets every live window (for tests).
void reset();
}  // namespace windows

}  // namespace fw
