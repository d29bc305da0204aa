#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/ns_menu_kit.h"
#include "platform/kit/ns_status_item_kit.h"
#include "platform/kit/ns_view_kit.h"
#include "platform/linux/terminal/canvas.h"
#include "platform/linux/terminal/layout.h"

namespace platform_linux::terminal {

enum class Key { Up, Down, Left, Right, Home, End, Enter, Space, Escape, F10, Other };

struct MouseEvent {
  enum class Kind { Press, Release, Drag };
  Kind kind = Kind::Press;
  int row = 0;
  int col = 0;
};

// What the terminal shows (the status bar, an open menu, the error row, a message box) and how keys
// and clicks change it, with no terminal attached: it draws on any canvas and reads the widgets
// from the kit each time, so it always shows their state as it is now.
class Screen {
 public:
  using StatusItems = std::vector<std::shared_ptr<NSStatusItemKit>>;

  struct Sources {
    std::function<StatusItems()> statusItems;
    std::function<std::vector<std::string>()> menuTitles;
  };

  // Left and Right move a slider by this much.
  static constexpr std::int64_t sliderStep = 100;

  explicit Screen(Sources sources);

  // Draws everything and remembers the canvas size, so clicks land where things were drawn.
  void draw(Canvas& canvas);

  // The user's input. A choice or a slider move raises the widget's Action before returning.
  void key(Key key);
  void mouse(const MouseEvent& event);

  void reportError(std::string text) { error_ = std::move(text); }
  void clearError() { error_.clear(); }
  const std::string& error() const { return error_; }

  void showMessage(std::string text) { message_ = std::move(text); }
  bool messageShown() const { return message_.has_value(); }
  void dismissMessage() { message_.reset(); }

  // The status item whose menu is open, or nothing.
  std::shared_ptr<NSStatusItemKit> openItem() const;
  // The selected entry of the open menu, or -1.
  int selected() const { return openItem() != nullptr ? selected_ : -1; }

  // Where the open menu is, as drawn at the last size (an empty box when no menu is open).
  MenuLayout openMenuLayout() const;
  // Where the status items are, as drawn at the last size.
  BarLayout barLayout() const;

 private:
  StatusItems items() const;
  int indexOf(const StatusItems& items, const NSStatusItemKit* item) const;
  void open(const std::shared_ptr<NSStatusItemKit>& item, bool selectFirst);
  void close();
  void moveSelection(int direction);
  void choose(int entry);
  void moveSelectedSlider(Key key);
  void moveSlider(const std::shared_ptr<NSSliderKit>& slider, std::int64_t value);
  void pressInMenu(const MenuLayout& layout, int row, int col);
  void dragSlider(int col);
  // The slider of an entry's view, and where it is drawn; nothing for an entry without one.
  std::optional<std::pair<std::shared_ptr<NSSliderKit>, ViewPiece>> sliderOf(
      int entry, const MenuLayout& layout) const;
  std::shared_ptr<NSMenuItemKit> entryItem(int entry) const;

  // errorTop: the first row the error report takes, or -1 without one.
  void drawMenu(Canvas& canvas, const NSMenuKit& menu, Span anchor, int errorTop);
  void drawView(Canvas& canvas, int row, const NSViewKit& view, const MenuLayout& layout,
                const Style& rowStyle);
  void drawMessage(Canvas& canvas);

  Sources sources_;
  Size size_;
  std::weak_ptr<NSStatusItemKit> open_;
  int selected_ = -1;
  int first_ = 0;
  int pressedEntry_ = -1;
  bool dragging_ = false;
  std::string error_;
  std::optional<std::string> message_;
};

// The entries of a menu, as far as placing them goes.
std::vector<MenuEntry> menuEntries(const NSMenuKit& menu);

}  // namespace platform_linux::terminal
