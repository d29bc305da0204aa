/*
 * Keeps a canvas in memory as one row-major vector of cells, rows × cols long. Every drawing call
 * finds its cells through cell(), which drops and counts any coordinate outside the canvas, so
 * tests can check both what was drawn and how much spilled over. rowText reads a row back as plain
 * text.
 */
#include "platform/linux/terminal/canvas.h"

namespace platform_linux::terminal {

namespace {

// Every corner and tee falls to the default and shows as '+'.
char standIn(Glyph glyph) {
  switch (glyph) {
    case Glyph::HorizontalLine:
    case Glyph::SliderTrack:
      return '-';
    case Glyph::VerticalLine:
      return '|';
    case Glyph::SliderThumb:
      return 'o';
    default:
      return '+';
  }
}

}  // namespace

MemoryCanvas::MemoryCanvas(Size size) : size_(size) {
  // A negative dimension counts as zero, so the canvas is then empty; a 3 × 4 canvas holds 12
  // cells.
  cells_.resize(static_cast<std::size_t>(std::max(size.rows, 0)) * std::max(size.cols, 0));
}

void MemoryCanvas::clear() {
  for (Cell& each : cells_) each = Cell{};
  cellsOutside_ = 0;
}

MemoryCanvas::Cell* MemoryCanvas::cell(int row, int col) {
  if (row < 0 || row >= size_.rows || col < 0 || col >= size_.cols) {
    ++cellsOutside_;
    return nullptr;
  }
  // Row 1, column 2 on a 4-column canvas is cell 1 × 4 + 2 = 6.
  return &cells_[static_cast<std::size_t>(row) * size_.cols + col];
}

const MemoryCanvas::Cell& MemoryCanvas::at(int row, int col) const {
  return cells_.at(static_cast<std::size_t>(row) * size_.cols + col);
}

void MemoryCanvas::text(int row, int col, std::string_view utf8, const Style& style) {
  std::size_t offset = 0;
  while (offset < utf8.size()) {
    std::size_t next = offset + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    if (Cell* target = cell(row, col))
      *target = Cell{std::string(utf8.substr(offset, next - offset)), {}, style};
    // The column moves on even for a dropped character, so text begun left of column 0 still lands
    // its later characters in their own columns.
    ++col;
    offset = next;
  }
}

void MemoryCanvas::glyph(int row, int col, Glyph glyph, const Style& style) {
  if (Cell* target = cell(row, col)) *target = Cell{std::string(1, standIn(glyph)), glyph, style};
}

void MemoryCanvas::fill(int row, Span cols, const Style& style) {
  for (int col = cols.begin; col < cols.end; ++col) {
    if (Cell* target = cell(row, col)) *target = Cell{" ", {}, style};
  }
}

std::string MemoryCanvas::rowText(int row) const {
  std::string text;
  for (int col = 0; col < size_.cols; ++col) text += at(row, col).character;
  return text;
}

}  // namespace platform_linux::terminal
