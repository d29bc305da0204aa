/*
 * Draws on an ncurses window, clipping each call to the window's size as read at that moment.
 * Styles become attributes and a colour pair, made on first use and kept in pairs_ for every later
 * style with the same colours. Glyphs become the terminal's line-drawing characters.
 */
#include "platform/linux/terminal/curses_canvas.h"

#include <algorithm>
#include <string>

namespace platform_linux::terminal {

namespace {

chtype symbol(Glyph glyph) {
  switch (glyph) {
    case Glyph::HorizontalLine:
    case Glyph::SliderTrack:
      return ACS_HLINE;
    case Glyph::VerticalLine:
      return ACS_VLINE;
    case Glyph::TopLeft:
      return ACS_ULCORNER;
    case Glyph::TopRight:
      return ACS_URCORNER;
    case Glyph::BottomLeft:
      return ACS_LLCORNER;
    case Glyph::BottomRight:
      return ACS_LRCORNER;
    case Glyph::LeftTee:
      return ACS_LTEE;
    case Glyph::RightTee:
      return ACS_RTEE;
    case Glyph::SliderThumb:
      return ACS_DIAMOND;
  }
  // Reached only for a value outside the enum, since every enumerator returns above.
  return ' ';
}

}  // namespace

Size CursesCanvas::size() const {
  int rows = 0;
  int cols = 0;
  getmaxyx(window_, rows, cols);
  return Size{rows, cols};
}

void CursesCanvas::clear() { werase(window_); }

// Pair 0 is the terminal's default colours. New pairs are numbered 1, 2, … in the order first
// asked for, and stay below COLOR_PAIRS. Once they run out, a new colour combination keeps pair 0
// and only its attributes.
std::pair<attr_t, short> CursesCanvas::attributes(const Style& style) {
  attr_t attrs = A_NORMAL;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.bold) attrs |= A_BOLD;
  short pair = 0;
  if (style.background.has_value()) {
    // A negative value, given here as well when the terminal has no colours, means no colour to
    // use.
    int background = has_colors() ? nearestTerminalColour(*style.background, COLORS) : -1;
    if (background < 0) {
      // Without colours, a light background still stands apart from the text around it.
      if (isLightColour(*style.background)) attrs |= A_REVERSE;
    } else {
      // Dark text on a light background, light text on a dark one.
      int foreground = isLightColour(*style.background) ? COLOR_BLACK : COLOR_WHITE;
      auto key = std::make_pair(foreground, background);
      auto found = pairs_.find(key);
      if (found != pairs_.end()) {
        pair = found->second;
      } else if (static_cast<int>(pairs_.size()) + 1 < COLOR_PAIRS) {
        pair = static_cast<short>(pairs_.size() + 1);
        init_pair(pair, static_cast<short>(foreground), static_cast<short>(background));
        pairs_.emplace(key, pair);
      }
    }
  }
  return {attrs, pair};
}

void CursesCanvas::text(int row, int col, std::string_view utf8, const Style& style) {
  Size screen = size();
  // Text that starts at or past the right edge, or on a row off the window, is dropped; text that
  // starts left of it loses its first cells.
  if (row < 0 || row >= screen.rows || col >= screen.cols) return;
  std::string shown(utf8);
  if (col < 0) {
    // Drops the bytes that clipToCells keeps for -col cells: at column -2, the first two cells'
    // characters.
    shown.erase(0, clipToCells(shown, -col).size());
    col = 0;
  }
  shown = clipToCells(shown, screen.cols - col);
  auto [attrs, pair] = attributes(style);
  wattr_set(window_, attrs, pair, nullptr);
  mvwaddnstr(window_, row, col, shown.c_str(), static_cast<int>(shown.size()));
  // Later calls start from plain attributes again.
  wattr_set(window_, A_NORMAL, 0, nullptr);
}

void CursesCanvas::glyph(int row, int col, Glyph glyph, const Style& style) {
  Size screen = size();
  if (row < 0 || row >= screen.rows || col < 0 || col >= screen.cols) return;
  auto [attrs, pair] = attributes(style);
  mvwaddch(window_, row, col, symbol(glyph) | attrs | COLOR_PAIR(pair));
}

void CursesCanvas::fill(int row, Span cols, const Style& style) {
  Size screen = size();
  if (row < 0 || row >= screen.rows) return;
  int begin = std::max(cols.begin, 0);
  // A span of -3 to 5 on 80 columns becomes 0 to 5: five cells.
  int end = std::min(cols.end, screen.cols);
  if (end <= begin) return;
  auto [attrs, pair] = attributes(style);
  mvwhline(window_, row, begin, ' ' | attrs | COLOR_PAIR(pair), end - begin);
}

}  // namespace platform_linux::terminal
