#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/ns_view_kit.h"
#include "platform/linux/terminal/layout.h"

namespace platform_linux::terminal {

// How a cell looks, in terms any terminal can show.
struct Style {
  bool reverse = false;
  bool bold = false;
  std::optional<NSColorKit> background;
  bool operator==(const Style&) const = default;
};

// Line-drawing and slider shapes; each canvas picks what its terminal has for them.
enum class Glyph {
  HorizontalLine,
  VerticalLine,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  LeftTee,
  RightTee,
  SliderTrack,
  SliderThumb,
};

// Where the screen draws. Cells outside the canvas are dropped, never wrapped or scrolled.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual Size size() const = 0;
  virtual void clear() = 0;
  virtual void text(int row, int col, std::string_view utf8, const Style& style) = 0;
  virtual void glyph(int row, int col, Glyph glyph, const Style& style) = 0;
  // Blank cells in that style.
  virtual void fill(int row, Span cols, const Style& style) = 0;
};

// A canvas that keeps its cells in memory, so tests can read what was drawn and where.
class MemoryCanvas : public Canvas {
 public:
  struct Cell {
    std::string character = " ";
    std::optional<Glyph> glyph;
    Style style;
  };

  explicit MemoryCanvas(Size size);

  Size size() const override { return size_; }
  void clear() override;
  void text(int row, int col, std::string_view utf8, const Style& style) override;
  void glyph(int row, int col, Glyph glyph, const Style& style) override;
  void fill(int row, Span cols, const Style& style) override;

  const Cell& at(int row, int col) const;
  // The row as text; glyphs show as ASCII stand-ins ('-', '|', '+', 'o' for the thumb).
  std::string rowText(int row) const;
  // Cells that were asked for outside the canvas since the last clear.
  int cellsOutside() const { return cellsOutside_; }

 private:
  Cell* cell(int row, int col);

  Size size_;
  std::vector<Cell> cells_;
  int cellsOutside_ = 0;
};

}  // namespace platform_linux::terminal
