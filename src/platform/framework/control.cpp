/*
 * applyProperties passes each pair to setProperty in order; the base version rejects every name,
 * so only an overriding subclass accepts properties.
 */
#include "platform/framework/control.h"

#include "platform/framework/exceptions.h"

namespace fw {

void Control::applyProperties(const PropertyList& properties) {
  for (const auto& [name, value] : properties) setProperty(name, value);
}

void Control::setProperty(const std::string& name, const Variant&) {
  throw RuntimeException("control \"" + name_ + "\" has no property \"" + name + "\"");
}

}  // namespace fw
