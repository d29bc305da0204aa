/*
 * Keeps the state of the bar, the one open status-item menu with its selection and scroll, the
 * error report and any message, and draws them onto a Canvas. It turns keys and mouse events into
 * opening menus, choosing items and moving sliders. draw records the canvas size in size_, and the
 * mouse code hit-tests by recomputing the same layouts from that size and from first_ as drawMenu
 * last left it. The open item is held weakly and checked again through openItem on every use, so
 * an item removed from the bar or left without a menu reads as closed. While a message shows, it
 * takes every key and click.
 */
#include "platform/linux/terminal/screen.h"

#include <algorithm>

namespace platform_linux::terminal {

namespace {

Style withAttributes(bool reverse, bool bold) {
  Style style;
  style.reverse = reverse;
  style.bold = bold;
  return style;
}

// The bar and the selected row are in reverse video. A highlighted item is bold without reverse,
// so it stands out against the reversed bar.
const Style plain{};
const Style barStyle = withAttributes(true, false);
const Style highlighted = withAttributes(false, true);
const Style selectedRow = withAttributes(true, false);
const Style errorStyle = withAttributes(false, true);
const Style buttonStyle = withAttributes(true, false);

// The first slider in a view's tree, depth first.
std::shared_ptr<NSSliderKit> firstSlider(const std::shared_ptr<NSViewKit>& view) {
  // Depth first, parent before children: the slider that keys and presses on an entry act on is
  // the first one this finds.
  if (view == nullptr) return nullptr;
  for (const auto& subview : view->subviews()) {
    if (auto slider = std::dynamic_pointer_cast<NSSliderKit>(subview)) return slider;
    if (auto inner = firstSlider(subview)) return inner;
  }
  return nullptr;
}

void drawBorder(Canvas& canvas, const Rect& box) {
  // last is the right border column. The corners are drawn after the lines, so a box one cell wide
  // or high ends with corner glyphs where its lines met.
  int last = box.right() - 1;
  for (int col = box.left + 1; col < last; ++col) {
    canvas.glyph(box.top, col, Glyph::HorizontalLine, plain);
    canvas.glyph(box.bottom() - 1, col, Glyph::HorizontalLine, plain);
  }
  for (int row = box.top + 1; row < box.bottom() - 1; ++row) {
    canvas.glyph(row, box.left, Glyph::VerticalLine, plain);
    canvas.glyph(row, last, Glyph::VerticalLine, plain);
  }
  canvas.glyph(box.top, box.left, Glyph::TopLeft, plain);
  canvas.glyph(box.top, last, Glyph::TopRight, plain);
  canvas.glyph(box.bottom() - 1, box.left, Glyph::BottomLeft, plain);
  canvas.glyph(box.bottom() - 1, last, Glyph::BottomRight, plain);
}

}  // namespace

std::vector<MenuEntry> menuEntries(const NSMenuKit& menu) {
  std::vector<MenuEntry> entries;
  // Entries stay one per menu item and in the same order, so their indices match entryItem's and
  // rowOf's.
  for (const auto& item : menu.items()) {
    MenuEntry entry;
    if (item->isSeparator()) {
      entry.kind = MenuEntry::Kind::Separator;
    } else if (item->view() != nullptr) {
      // A view takes the item's place, title and all.
      entry.kind = MenuEntry::Kind::View;
      // The width is the frame's right edge in cells, so the view's left offset counts as part of
      // the width the menu must hold.
      entry.viewCells = cellsOf(item->view()->frame().left, item->view()->frame().width).end;
    } else {
      entry.title = item->Title();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Screen::Screen(Sources sources) : sources_(std::move(sources)) {}

Screen::StatusItems Screen::items() const {
  // No statusItems source means an empty bar.
  return sources_.statusItems ? sources_.statusItems() : StatusItems{};
}

int Screen::indexOf(const StatusItems& items, const NSStatusItemKit* item) const {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items are matched by identity, not by title.
    if (items[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<NSStatusItemKit> Screen::openItem() const {
  auto item = open_.lock();
  // A menu taken away, or an item gone from the status bar, leaves nothing open.
  if (item == nullptr || item->menu() == nullptr || indexOf(items(), item.get()) < 0)
    return nullptr;
  return item;
}

BarLayout Screen::barLayout() const {
  std::vector<std::string> titles;
  for (const auto& item : items()) titles.push_back(item->Title());
  // Built from items() on each call, so bar.items lines up index for index with the status items.
  return layoutBar(
      size_.cols, sources_.menuTitles ? sources_.menuTitles() : std::vector<std::string>{}, titles);
}

MenuLayout Screen::openMenuLayout() const {
  auto item = openItem();
  if (item == nullptr) return MenuLayout{};
  BarLayout bar = barLayout();
  // The anchor is the open item's cells on the bar. layoutError's top keeps the menu above a
  // report as drawMenu does, so what is hit-tested is what was drawn.
  Span anchor = bar.items[indexOf(items(), item.get())].cells;
  return layoutMenu(size_, anchor, menuEntries(*item->menu()), selected_, first_,
                    layoutError(size_, error_).top);
}

std::shared_ptr<NSMenuItemKit> Screen::entryItem(int entry) const {
  auto item = openItem();
  if (item == nullptr || entry < 0) return nullptr;
  const auto& entries = item->menu()->items();
  // Indices follow the menu's items, as menuEntries does, so an entry index from a layout names
  // its item.
  return entry < static_cast<int>(entries.size()) ? entries[entry] : nullptr;
}

void Screen::open(const std::shared_ptr<NSStatusItemKit>& item, bool selectFirst) {
  // close clears the previous selection and scroll, so selectFirst lands on the first entry that
  // is not a separator.
  close();
  open_ = item;
  if (selectFirst) moveSelection(+1);
}

void Screen::close() {
  open_.reset();
  selected_ = -1;
  first_ = 0;
  pressedEntry_ = -1;
  dragging_ = false;
}

void Screen::moveSelection(int direction) {
  auto item = openItem();
  if (item == nullptr) return;
  const auto& entries = item->menu()->items();
  int count = static_cast<int>(entries.size());
  // With no valid selection, the walk starts just outside the list: before the first entry going
  // down, after the last going up. Separators are skipped, and the walk stops at the ends without
  // wrapping, leaving the selection as it was. With [separator, A, separator, B], Down from
  // nothing selects A, then B, then stays on B.
  int from = selected_ >= 0 && selected_ < count ? selected_ : (direction > 0 ? -1 : count);
  for (int i = from + direction; i >= 0 && i < count; i += direction) {
    if (!entries[i]->isSeparator()) {
      selected_ = i;
      return;
    }
  }
}

void Screen::choose(int entry) {
  std::shared_ptr<NSMenuItemKit> chosen = entryItem(entry);
  if (chosen == nullptr || chosen->isSeparator()) return;
  // The menu is closed before the Action runs: the Action may redraw, quit or show a message.
  close();
  chosen->userChoose();
}

void Screen::moveSlider(const std::shared_ptr<NSSliderKit>& slider, std::int64_t value) {
  // userMoveTo runs only on a real change, so drags within one cell or presses at an end do not
  // repeat it.
  value = sliderClamp(slider->minValue(), slider->maxValue(), value);
  if (value != slider->intValue()) slider->userMoveTo(value);
}

void Screen::moveSelectedSlider(Key key) {
  auto entry = entryItem(selected_);
  auto slider = entry != nullptr ? firstSlider(entry->view()) : nullptr;
  if (slider == nullptr) return;
  std::int64_t value = slider->intValue();
  switch (key) {
    case Key::Left:
      // The value is stepped first, and moveSlider then clamps it back into range.
      value -= sliderStep;
      break;
    case Key::Right:
      value += sliderStep;
      break;
    case Key::Home:
      // Home and End go to the smallest and largest whole values in range, through the same clamp.
      value = sliderClamp(slider->minValue(), slider->maxValue(), INT64_MIN);
      break;
    case Key::End:
      value = sliderClamp(slider->minValue(), slider->maxValue(), INT64_MAX);
      break;
    default:
      return;
  }
  moveSlider(slider, value);
}

void Screen::key(Key key) {
  if (message_.has_value()) {
    // Only Enter or Escape closes a message; every other key is swallowed.
    if (key == Key::Enter || key == Key::Escape) message_.reset();
    return;
  }
  auto item = openItem();
  if (item == nullptr) {
    // With nothing open, only Enter, Space and F10 do anything, and they open a menu.
    if (key != Key::Enter && key != Key::Space && key != Key::F10) return;
    StatusItems all = items();
    // The item nearest the right edge, where a single item stands.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if ((*it)->menu() != nullptr) {
        // Opened from the keyboard, the first entry is selected, so Enter and the arrows act at
        // once.
        open(*it, true);
        return;
      }
    }
    return;
  }
  switch (key) {
    case Key::Escape:
    case Key::F10:
      close();
      break;
    case Key::Up:
      moveSelection(-1);
      break;
    case Key::Down:
      moveSelection(+1);
      break;
    case Key::Enter:
      choose(selected_);
      break;
    case Key::Left:
    case Key::Right:
    case Key::Home:
    case Key::End:
      // These keys reach a slider only through the selected entry's view; on other entries they do
      // nothing.
      moveSelectedSlider(key);
      break;
    default:
      break;
  }
}

std::optional<std::pair<std::shared_ptr<NSSliderKit>, ViewPiece>> Screen::sliderOf(
    int entry, const MenuLayout& layout) const {
  auto menuItem = entryItem(entry);
  auto slider = menuItem != nullptr ? firstSlider(menuItem->view()) : nullptr;
  if (slider == nullptr) return std::nullopt;
  // The same origin and inner span that drawView uses, so the piece found is where the slider was
  // drawn.
  Span inner{layout.innerLeft, layout.innerLeft + layout.innerWidth};
  for (const ViewPiece& piece : layoutView(*menuItem->view(), layout.innerLeft, inner)) {
    if (piece.view == slider.get()) return std::make_pair(slider, piece);
  }
  return std::nullopt;
}

void Screen::pressInMenu(const MenuLayout& layout, int row, int col) {
  int entry = layout.entryAt(row);
  auto menuItem = entryItem(entry);
  // A row outside the shown entries gives -1 and no item; a separator cannot be pressed or
  // selected.
  if (menuItem == nullptr || menuItem->isSeparator()) return;
  selected_ = entry;
  pressedEntry_ = entry;
  // Only a press on the slider's shown cells starts a drag. The value comes from the full track,
  // so a track cut by the border maps columns as if it were whole.
  if (auto slider = sliderOf(entry, layout); slider && slider->second.cells.contains(col)) {
    dragging_ = true;
    const auto& [control, piece] = *slider;
    moveSlider(control, sliderValueAt(piece.full, control->minValue(), control->maxValue(), col));
  }
}

void Screen::dragSlider(int col) {
  // The layout is recomputed from size_ and first_, not kept; columns past the track's ends give
  // its end values.
  MenuLayout layout = openMenuLayout();
  if (auto slider = sliderOf(pressedEntry_, layout)) {
    const auto& [control, piece] = *slider;
    moveSlider(control, sliderValueAt(piece.full, control->minValue(), control->maxValue(), col));
  }
}

void Screen::mouse(const MouseEvent& event) {
  if (message_.has_value()) {
    // While a message shows, only a press on its button closes it, and every event stops here.
    MessageLayout layout = layoutMessage(size_, *message_);
    if (event.kind == MouseEvent::Kind::Press && event.row == layout.buttonRow &&
        layout.button.contains(event.col)) {
      message_.reset();
    }
    return;
  }
  auto item = openItem();
  switch (event.kind) {
    case MouseEvent::Kind::Press: {
      pressedEntry_ = -1;
      dragging_ = false;
      // On row 0, a press on an item with a menu opens it without a selection. A press on the open
      // item, on an item without a menu, or anywhere else on the bar closes the menu.
      if (event.row == 0) {
        StatusItems all = items();
        BarLayout bar = barLayout();
        for (std::size_t i = 0; i < all.size(); ++i) {
          if (!bar.items[i].cells.contains(event.col)) continue;
          if (all[i] == item || all[i]->menu() == nullptr) {
            close();
          } else {
            open(all[i], false);
          }
          return;
        }
        close();
        return;
      }
      // Below the bar, a press with no menu open is ignored, and a press outside the menu's box
      // closes the menu.
      if (item == nullptr) return;
      MenuLayout layout = openMenuLayout();
      if (layout.box.contains(event.row, event.col)) {
        pressInMenu(layout, event.row, event.col);
      } else {
        close();
      }
      return;
    }
    case MouseEvent::Kind::Drag:
      // A drag moves a slider only after a press that started on one.
      if (dragging_ && item != nullptr) dragSlider(event.col);
      return;
    case MouseEvent::Kind::Release: {
      if (dragging_) {
        // A drag ends by applying the release column, and nothing is chosen.
        if (item != nullptr) dragSlider(event.col);
        dragging_ = false;
        pressedEntry_ = -1;
        return;
      }
      // A release chooses only the entry the press landed on, and only if that entry is still
      // under the pointer inside the box, so moving off before releasing cancels.
      int pressed = pressedEntry_;
      pressedEntry_ = -1;
      if (item == nullptr || pressed < 0) return;
      MenuLayout layout = openMenuLayout();
      auto menuItem = entryItem(pressed);
      // A click chooses a titled item; a view takes its clicks itself.
      if (layout.box.contains(event.row, event.col) && layout.entryAt(event.row) == pressed &&
          menuItem != nullptr && menuItem->view() == nullptr) {
        choose(pressed);
      }
      return;
    }
  }
}

void Screen::draw(Canvas& canvas) {
  // The size is kept for the mouse code, which lays out against the last drawn size.
  size_ = canvas.size();
  canvas.clear();
  if (size_.rows <= 0 || size_.cols <= 0) return;
  StatusItems all = items();
  auto item = openItem();
  // An item that still exists but lost its menu or left the bar resets the selection and scroll
  // here.
  if (item == nullptr && !open_.expired()) close();
  BarLayout bar = barLayout();
  // The whole row is filled first, so gaps between entries show in bar style.
  canvas.fill(0, Span{0, size_.cols}, barStyle);
  for (const BarEntry& menu : bar.menus) canvas.text(0, menu.textCol, menu.text, barStyle);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const BarEntry& entry = bar.items[i];
    // The item shows pressed while its menu is open, if it asks to.
    const Style& style = all[i] == item && all[i]->HighlightMode() ? highlighted : barStyle;
    canvas.fill(0, entry.cells, style);
    canvas.text(0, entry.textCol, entry.text, style);
  }
  // The report is laid out before the menu so the menu stops above it. Its lines are drawn after
  // the menu, and a message after both, so each sits on top.
  ErrorLayout error = layoutError(size_, error_);
  if (item != nullptr) {
    drawMenu(canvas, *item->menu(), bar.items[indexOf(all, item.get())].cells, error.top);
  }
  for (std::size_t i = 0; i < error.lines.size(); ++i) {
    canvas.text(error.top + static_cast<int>(i), 0, error.lines[i], errorStyle);
  }
  if (message_.has_value()) drawMessage(canvas);
}

void Screen::drawMenu(Canvas& canvas, const NSMenuKit& menu, Span anchor, int errorTop) {
  MenuLayout layout = layoutMenu(size_, anchor, menuEntries(menu), selected_, first_, errorTop);
  // The scroll layoutMenu settled on is kept, so the next layout starts from it and the menu does
  // not jump back.
  first_ = layout.first;
  if (layout.box.empty()) return;
  for (int row = layout.box.top; row < layout.box.bottom(); ++row) {
    canvas.fill(row, Span{layout.box.left, layout.box.right()}, plain);
  }
  drawBorder(canvas, layout.box);
  Span inner{layout.innerLeft, layout.innerLeft + layout.innerWidth};
  const auto& items = menu.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    int row = layout.rowOf[i];
    if (row < 0) continue;
    const NSMenuItemKit& entry = *items[i];
    if (entry.isSeparator()) {
      // A separator runs into the border, with tees in the border columns joining the line.
      canvas.glyph(row, layout.box.left, Glyph::LeftTee, plain);
      for (int col = inner.begin; col < inner.end; ++col)
        canvas.glyph(row, col, Glyph::HorizontalLine, plain);
      canvas.glyph(row, layout.box.right() - 1, Glyph::RightTee, plain);
      continue;
    }
    const Style& style = static_cast<int>(i) == selected_ ? selectedRow : plain;
    canvas.fill(row, inner, style);
    if (entry.view() != nullptr) {
      drawView(canvas, row, *entry.view(), layout, style);
    } else {
      // Titles sit menuTextIndent in and are clipped to what remains of the inner width.
      canvas.text(row, inner.begin + menuTextIndent,
                  clipToCells(entry.Title(), layout.innerWidth - menuTextIndent), style);
    }
  }
}

void Screen::drawView(Canvas& canvas, int row, const NSViewKit& view, const MenuLayout& layout,
                      const Style& rowStyle) {
  Span inner{layout.innerLeft, layout.innerLeft + layout.innerWidth};
  for (const ViewPiece& piece : layoutView(view, layout.innerLeft, inner)) {
    if (piece.kind == ViewPiece::Kind::Slider) {
      // kind was set from a dynamic_cast in collectPieces, and that is what makes these
      // static_casts match.
      const auto& slider = static_cast<const NSSliderKit&>(*piece.view);
      // The thumb is placed on the full track, but only the shown cells are drawn, so a thumb in a
      // cut-off part does not show.
      int thumb =
          sliderThumbCell(piece.full, slider.minValue(), slider.maxValue(), slider.intValue());
      for (int col = piece.cells.begin; col < piece.cells.end; ++col) {
        canvas.glyph(row, col, col == thumb ? Glyph::SliderThumb : Glyph::SliderTrack, rowStyle);
      }
    } else if (piece.kind == ViewPiece::Kind::Text) {
      const auto& text = static_cast<const NSTextKit&>(*piece.view);
      Style style = rowStyle;
      // A text with its own background drops the row's style, reverse included, and keeps only
      // that background.
      if (text.backgroundColor().has_value()) {
        style = Style{};
        style.background = text.backgroundColor();
      }
      canvas.fill(row, piece.cells, style);
      canvas.text(row, piece.cells.begin, piece.text, style);
    }
  }
}

void Screen::drawMessage(Canvas& canvas) {
  MessageLayout layout = layoutMessage(size_, *message_);
  // An empty box, on a screen without rows or columns, draws nothing.
  if (layout.box.empty()) return;
  for (int row = layout.box.top; row < layout.box.bottom(); ++row) {
    canvas.fill(row, Span{layout.box.left, layout.box.right()}, plain);
  }
  // A box smaller than 2×2 has no room for a border and is only filled.
  if (layout.box.height >= 2 && layout.box.width >= 2) drawBorder(canvas, layout.box);
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    // Lines start two cells in, the margin layoutMessage clipped them to.
    canvas.text(layout.firstLineRow + static_cast<int>(i), layout.box.left + 2, layout.lines[i],
                plain);
  }
  if (layout.buttonRow >= 0) {
    // The button span was cut to the columns inside the border, so its label is clipped to that
    // width.
    canvas.text(layout.buttonRow, layout.button.begin,
                clipToCells(messageButton, layout.button.width()), buttonStyle);
  }
}

}  // namespace platform_linux::terminal
