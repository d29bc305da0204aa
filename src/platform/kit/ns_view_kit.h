#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A colour, each component in 0..1.
struct NSColorKit {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static NSColorKit lightGrayColor() { return NSColorKit{2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1}; }
  bool operator==(const NSColorKit&) const = default;
};

struct NSRectKit {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const NSRectKit&) const = default;
};

class NSResponderKit {
 public:
  virtual ~NSResponderKit() = default;
};

// A view with a frame (left, top, width, height, in points) holding subviews in order.
class NSViewKit : public NSResponderKit {
 public:
  NSViewKit(double left, double top, double width, double height)
      : frame_{left, top, width, height} {}

  const NSRectKit& frame() const { return frame_; }
  void addSubview(std::shared_ptr<NSViewKit> subview);
  const std::vector<std::shared_ptr<NSViewKit>>& subviews() const { return subviews_; }

 private:
  NSRectKit frame_;
  std::vector<std::shared_ptr<NSViewKit>> subviews_;
};

class NSControlKit : public NSViewKit {
 public:
  using NSViewKit::NSViewKit;

  std::int64_t intValue() const { return intValue_; }
  virtual void intValue(std::int64_t value);

  // The user changed the control: raises Action; an exception from the handler is reported.
  void raiseAction();

 protected:
  // How reports name the Action, by the kind of control, as menu items are named by their title.
  virtual const char* actionName() const { return "control Action"; }

  // The Action event; a control class handles it by overriding this hook.
  virtual void Action() {}

  std::int64_t intValue_ = 0;
};

// A horizontal slider; its value stays within minValue..maxValue.
class NSSliderKit : public NSControlKit {
 public:
  using NSControlKit::NSControlKit;

  double minValue() const { return minValue_; }
  void minValue(double value);
  double maxValue() const { return maxValue_; }
  void maxValue(double value);
  using NSControlKit::intValue;
  void intValue(std::int64_t value) override;

  // The user moved the slider to value: it is kept in range, shown, and Action is raised.
  void userMoveTo(std::int64_t value);

 protected:
  const char* actionName() const override { return "slider Action"; }

 private:
  std::int64_t clamp(std::int64_t value) const;

  double minValue_ = 0;
  double maxValue_ = 1;
};

class NSTextKit : public NSViewKit {
 public:
  using NSViewKit::NSViewKit;

  const std::string& text() const { return text_; }
  void text(std::string value);
  bool isEditable() const { return isEditable_; }
  void isEditable(bool value);
  const std::optional<NSColorKit>& backgroundColor() const { return backgroundColor_; }
  void backgroundColor(const NSColorKit& colour);

 private:
  std::string text_;
  bool isEditable_ = true;
  std::optional<NSColorKit> backgroundColor_;
};

class NSTextViewKit : public NSTextKit {
 public:
  using NSTextKit::NSTextKit;
};
