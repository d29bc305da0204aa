#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/ns_view_kit.h"

// Where everything goes on the terminal, as pure functions of the screen size and what is shown.
// Nothing here draws: the screen draws what these give, so the rules can be checked at any size.
namespace platform_linux::terminal {

// Points across that make one cell; a view's frame is in points.
inline constexpr double pointsPerCell = 8;

struct Size {
  int rows = 0;
  int cols = 0;
  bool operator==(const Size&) const = default;
};

// Columns begin (inclusive) to end (exclusive).
struct Span {
  int begin = 0;
  int end = 0;
  int width() const { return end > begin ? end - begin : 0; }
  bool empty() const { return width() == 0; }
  bool contains(int col) const { return col >= begin && col < end; }
  bool operator==(const Span&) const = default;
};

struct Rect {
  int top = 0;
  int left = 0;
  int height = 0;
  int width = 0;
  int bottom() const { return top + height; }  // exclusive
  int right() const { return left + width; }   // exclusive
  bool empty() const { return height <= 0 || width <= 0; }
  bool contains(int row, int col) const {
    return row >= top && row < bottom() && col >= left && col < right();
  }
  bool operator==(const Rect&) const = default;
};

// Cells a text takes: one per character (UTF-8 code point).
int cellCount(std::string_view text);
// The longest start of text that fits in cells (whole characters only).
std::string clipToCells(std::string_view text, int cells);

// Cells a frame edge-to-edge in points covers: a cell belongs to the frame when it starts inside.
Span cellsOf(double left, double width);

// Row 0: the menu bar's top-level menus from the left, the status items on the right.
struct BarEntry {
  Span cells;        // the whole entry, padding included; empty when there is no room left
  int textCol = 0;   // where its text starts
  std::string text;  // its title, cut to the room it has
};

struct BarLayout {
  std::vector<BarEntry> menus;
  std::vector<BarEntry> items;
};

// Marks where a status title was cut.
inline constexpr std::string_view titleCutMark = "\u2026";

// The longest start of a status title that fits in cells: the whole title when it fits, else the
// figures (which stand apart by spaces) that fit whole, then the mark; never a figure in part.
std::string cutBetweenFigures(std::string_view title, int cells);

// Each entry is its title with one cell of padding either side. The status items keep their order
// left to right and end at the right edge; when room runs short the leftmost give way first, and a
// title with too little room is cut between two figures and takes only the cells it shows.
BarLayout layoutBar(int cols, const std::vector<std::string>& menuTitles,
                    const std::vector<std::string>& itemTitles);

// The row reports from the unhandled-exception routine go to, or -1 when the screen has none.
int errorRow(Size size);

// A report takes at most this many rows, ending on the error row.
inline constexpr int maxErrorRows = 3;

// Where a report shows: wrapped at spaces to the width on the rows ending at the error row. When
// it needs more rows than it may take, its end, which holds the reason, is kept, and "..." marks
// where its start was cut.
struct ErrorLayout {
  int top = -1;                    // the first row, or -1 when nothing shows
  std::vector<std::string> lines;  // one per row from top
};

ErrorLayout layoutError(Size size, std::string_view text);

// One entry of an open menu, as far as placing it goes.
struct MenuEntry {
  enum class Kind { Text, Separator, View };
  Kind kind = Kind::Text;
  std::string title;  // for Text
  int viewCells = 0;  // for View: the view's width in cells
};

// Text entries are indented this much, so they line up with a view's usual left margin.
inline constexpr int menuTextIndent = 2;

struct MenuLayout {
  Rect box;                // the border included; empty when the screen has no room for an entry
  int innerLeft = 0;       // first column inside the border
  int innerWidth = 0;      // columns inside the border
  int first = 0;           // index of the first entry shown
  std::vector<int> rowOf;  // each entry's row, or -1 while it is scrolled away or clipped

  // The entry on row, or -1.
  int entryAt(int row) const;
};

// The menu opens under anchor (the status item's cells), moved left only as far as it must to stay
// on screen, between the status bar and the error row, and above errorTop, the first row a report
// takes (-1: none shows). It scrolls so that selected is shown; first is the first entry shown
// before.
MenuLayout layoutMenu(Size size, Span anchor, const std::vector<MenuEntry>& entries, int selected,
                      int first, int errorTop = -1);

// What a view shows, cell by cell: its subviews, cut at the view's edge and at the room it has.
struct ViewPiece {
  enum class Kind { Slider, Text, Other };
  Kind kind = Kind::Other;
  const NSViewKit* view = nullptr;
  Span full;         // the cells its frame covers, before any cut
  Span cells;        // the cells it shows
  std::string text;  // for Text: what shows
};

// The view's own cells start at originCol; visible is the room the view has on screen.
std::vector<ViewPiece> layoutView(const NSViewKit& view, int originCol, Span visible);

// The slider's thumb cell for value, within track (the slider's full cells).
int sliderThumbCell(Span track, double minValue, double maxValue, std::int64_t value);
// The value a click on col sets: the track's cells share the range evenly, ends included.
std::int64_t sliderValueAt(Span track, double minValue, double maxValue, int col);
// value kept in range the way the slider keeps it.
std::int64_t sliderClamp(double minValue, double maxValue, std::int64_t value);

// The message box: centred, the text wrapped at spaces, an OK button under it.
struct MessageLayout {
  Rect box;
  std::vector<std::string> lines;  // the lines that fit, each with its row
  int firstLineRow = 0;
  int buttonRow = -1;  // -1 when the screen has no room for it
  Span button;
};

inline constexpr std::string_view messageButton = "[ OK ]";

MessageLayout layoutMessage(Size size, std::string_view text);

// Splits text into lines of at most width cells, breaking at spaces where it can.
std::vector<std::string> wrapText(std::string_view text, int width);

// The nearest colour a terminal with that many colours has (-1: none fits); 8 colours give the
// basic ones, 256 the xterm cube and grey ramp.
int nearestTerminalColour(const NSColorKit& colour, int colours);

// Whether dark text reads better than light text on that background.
bool isLightColour(const NSColorKit& colour);

}  // namespace platform_linux::terminal
