#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/variant.h"

namespace fw {

class Window;

// A list of initial property values, applied in order.
using PropertyList = std::vector<std::pair<std::string, Variant>>;

// Something a window holds under a name. It refers back to its window weakly.
class Control {
 public:
  explicit Control(std::weak_ptr<Window> window) : window_(std::move(window)) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  std::shared_ptr<Window> window() const { return window_.lock(); }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  // Applies each value in order; raises RuntimeException naming a property the control lacks.
  void applyProperties(const PropertyList& properties);

 protected:
  virtual void setProperty(const std::string& name, const Variant& value);

 private:
  std::weak_ptr<Window> window_;
  std::string name_;
};

}  // namespace fw
