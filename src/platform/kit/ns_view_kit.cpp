/*
 * Implements views and controls: each setter stores its value and calls widgetChanged on the kit
 * display. Sliders clamp every integer value into their range before storing it, and userMoveTo
 * stores the clamped value before raising Action through fw::runHandler.
 */
#include "platform/kit/ns_view_kit.h"

#include <cmath>

#include "platform/framework/exceptions.h"
#include "platform/framework/unhandled_exception.h"
#include "platform/kit/kit_display.h"

void NSViewKit::addSubview(std::shared_ptr<NSViewKit> subview) {
  if (subview == nullptr) throw fw::NilObjectException("addSubview was given a nil view");
  subviews_.push_back(std::move(subview));
  kit::display().widgetChanged();
}

void NSControlKit::intValue(std::int64_t value) {
  intValue_ = value;
  kit::display().widgetChanged();
}

void NSControlKit::raiseAction() {
  fw::runHandler(actionName(), [this] { Action(); });
}

std::int64_t NSSliderKit::clamp(std::int64_t value) const {
  // The range is kept as doubles like the value it bounds; compare in that domain.
  double asDouble = static_cast<double>(value);
  // Example: with minValue_ 0.5, a value of 0 gives ceil(0.5) = 1, the smallest integer inside the
  // range; with maxValue_ 9.7, a value of 20 gives 9. If minValue_ exceeds maxValue_, this first
  // test wins.
  if (asDouble < minValue_) return static_cast<std::int64_t>(std::ceil(minValue_));
  if (asDouble > maxValue_) return static_cast<std::int64_t>(std::floor(maxValue_));
  return value;
}

void NSSliderKit::minValue(double value) {
  minValue_ = value;
  kit::display().widgetChanged();
}

void NSSliderKit::maxValue(double value) {
  maxValue_ = value;
  kit::display().widgetChanged();
}

// Clamping happens here, so programmatic sets and user moves alike stay in range.
void NSSliderKit::intValue(std::int64_t value) { NSControlKit::intValue(clamp(value)); }

void NSSliderKit::userMoveTo(std::int64_t value) {
  intValue(value);
  raiseAction();
}

void NSTextKit::text(std::string value) {
  text_ = std::move(value);
  kit::display().widgetChanged();
}

void NSTextKit::isEditable(bool value) {
  isEditable_ = value;
  kit::display().widgetChanged();
}

void NSTextKit::backgroundColor(const NSColorKit& colour) {
  backgroundColor_ = colour;
  kit::display().widgetChanged();
}
