#pragma once

// Only ncurses' functions, not its macros that share names with members (clear, erase, move).
#define NCURSES_NOMACROS
#include <curses.h>

#include <map>
#include <utility>

#include "platform/linux/terminal/canvas.h"

namespace platform_linux::terminal {

// Draws on an ncurses window; colours become the nearest the terminal has.
class CursesCanvas : public Canvas {
 public:
  explicit CursesCanvas(WINDOW* window) : window_(window) {}

  Size size() const override;
  void clear() override;
  void text(int row, int col, std::string_view utf8, const Style& style) override;
  void glyph(int row, int col, Glyph glyph, const Style& style) override;
  void fill(int row, Span cols, const Style& style) override;

 private:
  // The attributes and colour pair for a style.
  std::pair<attr_t, short> attributes(const Style& style);

  WINDOW* window_;
  std::map<std::pair<int, int>, short> pairs_;
};

}  // namespace platform_linux::terminal
