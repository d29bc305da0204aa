/*
 * Works out where the terminal's bar, menus, views, error reports and message box go, as spans and
 * rectangles computed from the screen size and the texts shown. Every width is counted in code
 * points through cellCount and clipToCells, which rest on offsetAfterCells, so a cut never splits
 * a UTF-8 sequence. cellsOf turns view frames in points into cell spans. layoutView walks a view's
 * subviews into clipped pieces. The slider helpers map a value to its thumb cell and a click back
 * to a value, and the two agree. The colour helpers pick terminal palette indices.
 */
#include "platform/linux/terminal/layout.h"

#include <algorithm>
#include <cmath>

namespace platform_linux::terminal {

namespace {

// A byte starts a character unless it is a UTF-8 continuation byte (10xxxxxx), so counting these
// bytes counts code points.
bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The byte offset where the character after the first cells characters starts.
std::size_t offsetAfterCells(std::string_view text, int cells) {
  // Stops at the lead byte of character cells+1, so the continuation bytes of the last counted
  // character stay inside. For example "aéb" (4 bytes) with cells 2 gives 3, and cells 0 gives 0.
  // Past the end it returns text.size().
  std::size_t offset = 0;
  int counted = 0;
  while (offset < text.size()) {
    if (startsCharacter(text[offset])) {
      if (counted == cells) break;
      ++counted;
    }
    ++offset;
  }
  return offset;
}

// The cells of text from skip on, at most count of them.
std::string sliceCells(std::string_view text, int skip, int count) {
  // A negative skip counts as none, and clipToCells gives nothing for a count of zero or less.
  std::string_view rest = text.substr(offsetAfterCells(text, std::max(skip, 0)));
  return clipToCells(rest, count);
}

Span intersect(Span a, Span b) {
  // Spans that do not overlap give an empty span at the larger begin, not one whose end falls
  // before its begin, so width() and loops over its columns stay at zero.
  Span result{std::max(a.begin, b.begin), std::min(a.end, b.end)};
  if (result.end < result.begin) result.end = result.begin;
  return result;
}

Span shifted(Span span, int by) { return Span{span.begin + by, span.end + by}; }

BarEntry barEntry(std::string_view title, Span cells) {
  BarEntry entry;
  entry.cells = cells;
  int width = cells.width();
  // Padding goes first when room is short only if nothing of the title would show otherwise.
  int pad = width >= 2 ? 1 : 0;
  // For example, a width of 6 puts the text at begin+1 and clips it to 4 cells; a width of 1 puts
  // the title's first character in the single cell.
  entry.textCol = cells.begin + pad;
  entry.text = clipToCells(title, std::max(0, width - 2 * pad));
  return entry;
}

void collectPieces(const NSViewKit& view, double originPoints, int baseCol, Span clip,
                   std::vector<ViewPiece>& pieces) {
  // Frames are relative to their parent, so the view's own left is added to the origin passed
  // down; layoutView starts that origin at 0.
  double ownPoints = originPoints + view.frame().left;
  for (const auto& subview : view.subviews()) {
    if (subview == nullptr) continue;
    const NSRectKit& frame = subview->frame();
    ViewPiece piece;
    piece.view = subview.get();
    piece.full = shifted(cellsOf(ownPoints + frame.left, frame.width), baseCol);
    // full is where the frame falls; cells is full cut to the clip, which may leave it empty.
    piece.cells = intersect(piece.full, clip);
    if (dynamic_cast<const NSSliderKit*>(subview.get()) != nullptr) {
      piece.kind = ViewPiece::Kind::Slider;
    } else if (const auto* text = dynamic_cast<const NSTextKit*>(subview.get())) {
      piece.kind = ViewPiece::Kind::Text;
      // The text is sliced by how many cells the clip took off the frame's left, so a piece cut on
      // the left shows its later characters, not its first.
      piece.text =
          sliceCells(text->text(), piece.cells.begin - piece.full.begin, piece.cells.width());
    }
    // Pieces come parent first, depth first, so drawing them in order puts children over their
    // parent.
    pieces.push_back(piece);
    // A subview's own subviews are cut at its edge as well as at its parent's.
    collectPieces(*subview, ownPoints, baseCol, piece.cells, pieces);
  }
}

}  // namespace

int cellCount(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), startsCharacter));
}

std::string clipToCells(std::string_view text, int cells) {
  // Cuts at the lead byte of the first character that does not fit; zero or negative cells give an
  // empty string.
  if (cells <= 0) return std::string();
  return std::string(text.substr(0, offsetAfterCells(text, cells)));
}

Span cellsOf(double left, double width) {
  // begin is the cell holding the left edge and end the cell holding the right edge, exclusive.
  // Left 4 and width 16 give {0, 2}; left 0 and width 4 give {0, 0}, nothing. A width that is
  // zero, negative or NaN gives an empty span at begin.
  int begin = static_cast<int>(std::floor(left / pointsPerCell));
  if (!(width > 0)) return Span{begin, begin};
  int end = static_cast<int>(std::floor((left + width) / pointsPerCell));
  return Span{begin, std::max(begin, end)};
}

std::string cutBetweenFigures(std::string_view title, int cells) {
  // A title that fits is kept whole, and too few cells for even the mark give an empty string.
  if (cellCount(title) <= cells) return std::string(title);
  const int markCells = cellCount(titleCutMark);
  if (cells < markCells) return std::string();
  // A figure ends where a space follows a character that is not one; the mark stands one space
  // after the last figure kept, so it never reads as that figure's unit.
  std::size_t kept = 0;
  // Each candidate cut is a space that follows a non-space, scanned in byte order. The first cut
  // that no longer leaves room for a space and the mark ends the scan. For "12 GB 3 %" in 6 cells,
  // the cut after "12" needs 2+1+1 = 4 and is kept, and the cut after "12 GB" needs 7 and stops
  // the scan, giving "12 …".
  for (std::size_t end = 1; end < title.size(); ++end) {
    if (title[end] != ' ' || title[end - 1] == ' ') continue;
    if (cellCount(title.substr(0, end)) + 1 + markCells > cells) break;
    kept = end;
  }
  std::string shown(title.substr(0, kept));
  // With no figure kept, the mark stands alone without the space.
  if (kept > 0) shown += ' ';
  shown += titleCutMark;
  return shown;
}

BarLayout layoutBar(int cols, const std::vector<std::string>& menuTitles,
                    const std::vector<std::string>& itemTitles) {
  // Menus take their titles plus padding from the left. Once the column reaches cols, every later
  // menu gets an empty span at cols.
  cols = std::max(cols, 0);
  BarLayout layout;
  int col = 0;
  for (const std::string& title : menuTitles) {
    int wanted = cellCount(title) + 2;
    Span cells{std::min(col, cols), std::min(col + wanted, cols)};
    layout.menus.push_back(barEntry(title, cells));
    col = cells.end;
  }
  // Items are placed from the last one leftwards, each into the room between the menus' end and
  // the items already placed. So the leftmost items are squeezed first, and no item overlaps a
  // menu.
  int menusEnd = col;
  layout.items.resize(itemTitles.size());
  int right = cols;
  for (std::size_t i = itemTitles.size(); i-- > 0;) {
    int room = std::max(right - menusEnd, 0);
    // A room of 1 gives a one-cell entry with no text, and a room of 0 an empty span. For example,
    // with cols 20, a menu "File" on {0, 6} and items "A B" and "CD": "CD" takes {16, 20}, then "A
    // B" takes {11, 16}.
    std::string title = cutBetweenFigures(itemTitles[i], std::max(room - 2, 0));
    int taken = std::min(cellCount(title) + 2, room);
    layout.items[i] = barEntry(title, Span{right - taken, right});
    right -= taken;
  }
  return layout;
}

// The last row; a one-row screen is all status bar.
int errorRow(Size size) { return size.rows >= 2 ? size.rows - 1 : -1; }

ErrorLayout layoutError(Size size, std::string_view text) {
  ErrorLayout layout;
  int last = errorRow(size);
  if (last < 0 || size.cols <= 0 || text.empty()) return layout;
  // Never the status bar's row.
  int rows = std::min(maxErrorRows, last);
  // rows is at most last, the count of rows from 1 to the error row.
  layout.lines = wrapText(text, size.cols);
  if (static_cast<int>(layout.lines.size()) > rows) {
    constexpr std::string_view cut = "...";
    // The tail of the text plus the mark exactly fills rows full lines, so 3 rows of 10 keep the
    // last 27 cells after "...". When newlines or word breaks made the extra lines, the text can
    // be shorter than keep; it is then kept whole, because the negative skip counts as zero.
    int keep = std::max(0, rows * size.cols - cellCount(cut));
    std::string end = std::string(cut) + sliceCells(text, cellCount(text) - keep, keep);
    layout.lines.clear();
    // The cut text is broken at cell counts, not at spaces, so every line but the last is full.
    for (int cell = 0; cell < cellCount(end); cell += size.cols)
      layout.lines.push_back(sliceCells(end, cell, size.cols));
    // A screen too small for even the mark keeps what fits of it.
    if (static_cast<int>(layout.lines.size()) > rows) layout.lines.resize(rows);
  }
  // The lines end on the error row: two lines on a 24-row screen give top 22.
  layout.top = last + 1 - static_cast<int>(layout.lines.size());
  return layout;
}

int MenuLayout::entryAt(int row) const {
  auto found = std::find(rowOf.begin(), rowOf.end(), row);
  // Hidden entries hold -1, so a negative row is refused before it could match one of them.
  return row >= 0 && found != rowOf.end() ? static_cast<int>(found - rowOf.begin()) : -1;
}

MenuLayout layoutMenu(Size size, Span anchor, const std::vector<MenuEntry>& entries, int selected,
                      int first, int errorTop) {
  MenuLayout layout;
  int count = static_cast<int>(entries.size());
  layout.rowOf.assign(entries.size(), -1);
  // inner starts at 1, so a menu of separators alone still has a column inside its border.
  int inner = 1;
  for (const MenuEntry& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::Text:
        inner = std::max(inner, cellCount(entry.title) + 2 * menuTextIndent);
        break;
      case MenuEntry::Kind::View:
        inner = std::max(inner, entry.viewCells);
        break;
      case MenuEntry::Kind::Separator:
        break;
    }
  }
  const int top = 1;
  // top 1 puts the border right under the bar. bottomLimit is exclusive, so the box ends above the
  // error row and above any report.
  int bottomLimit = errorRow(size) >= 0 ? errorRow(size) : size.rows;
  if (errorTop >= 0) bottomLimit = std::min(bottomLimit, errorTop);
  // For example, 10 entries on an 8-row screen: the error row is 7, so height is min(12, 6) = 6
  // and 4 entries show.
  int height = std::min(count + 2, bottomLimit - top);
  // Without room for the border and one entry there is no menu to show.
  if (count == 0 || height < 3 || size.cols < 3) return layout;
  int width = std::min(inner + 2, size.cols);
  // The box stays at the anchor's begin unless it would run past the right edge; then it moves
  // just far enough left, and never below 0 since width ≤ cols.
  int left = std::clamp(anchor.begin, 0, size.cols - width);
  layout.box = Rect{top, left, height, width};
  layout.innerLeft = left + 1;
  layout.innerWidth = width - 2;
  int visible = height - 2;
  // first is first pulled back so no empty rows show under the last entry, then moved as little as
  // needed to show selected. With 4 showing, first 0 and selected 6, first becomes 3, and entries
  // 3 to 6 take rows 2 to 5.
  first = std::clamp(first, 0, std::max(0, count - visible));
  if (selected >= 0 && selected < count) {
    if (selected < first) first = selected;
    if (selected >= first + visible) first = selected - visible + 1;
  }
  layout.first = first;
  for (int i = first; i < std::min(count, first + visible); ++i)
    layout.rowOf[i] = top + 1 + (i - first);
  return layout;
}

std::vector<ViewPiece> layoutView(const NSViewKit& view, int originCol, Span visible) {
  std::vector<ViewPiece> pieces;
  // The view itself yields no piece; its own cells, cut to visible, only bound its subviews.
  Span own = shifted(cellsOf(view.frame().left, view.frame().width), originCol);
  collectPieces(view, 0, originCol, intersect(own, visible), pieces);
  return pieces;
}

std::int64_t sliderClamp(double minValue, double maxValue, std::int64_t value) {
  double asDouble = static_cast<double>(value);
  // An out-of-range value goes to the nearest whole value inside the range: 0 in 0.5..10.7 gives
  // ceil 1, and 20 gives floor 10. The comparison is done in double, so int64 values beyond 2^53
  // are rounded before they are compared.
  if (asDouble < minValue) return static_cast<std::int64_t>(std::ceil(minValue));
  if (asDouble > maxValue) return static_cast<std::int64_t>(std::floor(maxValue));
  return value;
}

int sliderThumbCell(Span track, double minValue, double maxValue, std::int64_t value) {
  int cells = track.width();
  // A one-cell track, or a range that is empty, reversed or NaN, puts the thumb at the track's
  // start.
  if (cells <= 1 || !(maxValue > minValue)) return track.begin;
  double fraction = (static_cast<double>(value) - minValue) / (maxValue - minValue);
  fraction = std::clamp(fraction, 0.0, 1.0);
  // The ends of the range fall on the first and last cell. 50 in 0..100 on a 10-cell track gives
  // 0.5 × 9 = 4.5, which rounds away from zero to 5, so the thumb is at begin+5.
  return track.begin + static_cast<int>(std::lround(fraction * (cells - 1)));
}

std::int64_t sliderValueAt(Span track, double minValue, double maxValue, int col) {
  int cells = track.width();
  if (cells <= 1 || !(maxValue > minValue))
    return sliderClamp(minValue, maxValue, std::llround(minValue));
  // Columns off the track count as its nearest end. For track {10, 20} over 0..100, column 15 is
  // step 5, and 5 × 100 / 9 ≈ 55.6 rounds to 56. The thumb for 56 is at 0.56 × 9 ≈ 5, column 15
  // again, so the thumb lands where the click was.
  int step = std::clamp(col, track.begin, track.end - 1) - track.begin;
  double value = minValue + step * (maxValue - minValue) / (cells - 1);
  return sliderClamp(minValue, maxValue, std::llround(value));
}

std::vector<std::string> wrapText(std::string_view text, int width) {
  // Each paragraph between newlines yields at least one line, an empty one included, so the result
  // is never empty.
  width = std::max(width, 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t newline = text.find('\n', start);
    std::string_view paragraph = text.substr(
        start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    std::string line;
    std::size_t position = 0;
    // Words are split at single spaces, so a run of spaces gives empty words that keep the extra
    // spaces in the line. The <= lets a trailing space give a last, empty word.
    while (position <= paragraph.size()) {
      std::size_t space = paragraph.find(' ', position);
      std::string_view word = paragraph.substr(
          position, space == std::string_view::npos ? std::string_view::npos : space - position);
      int needed = cellCount(line) + (line.empty() ? 0 : 1) + cellCount(word);
      // A word that does not fit after what the line already holds starts a new line; on an empty
      // line it is taken whatever its width.
      if (!line.empty() && needed > width) {
        lines.push_back(line);
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
      // A word wider than the whole line is broken where the line ends.
      while (cellCount(line) > width) {
        // For width 5 and "ab cdefghij", "ab" is pushed, then "cdefghij" is cut to "cdefg", and
        // "hij" carries on the line. head is a prefix of line, so erasing its byte size removes
        // exactly it.
        std::string head = clipToCells(line, width);
        lines.push_back(head);
        line.erase(0, head.size());
      }
      if (space == std::string_view::npos) break;
      position = space + 1;
    }
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return lines;
}

MessageLayout layoutMessage(Size size, std::string_view text) {
  MessageLayout layout;
  // A screen with no rows or columns gives an empty box and no button.
  if (size.rows <= 0 || size.cols <= 0) return layout;
  const int buttonCells = cellCount(messageButton);
  // The text wraps inside the box's two-cell margins, at most 60 and at least 1 cell wide.
  int wrapWidth = std::max(1, std::min(size.cols - 4, 60));
  std::vector<std::string> lines = wrapText(text, wrapWidth);
  // The box is never narrower than the button plus its margins.
  int longest = buttonCells;
  for (const std::string& line : lines) longest = std::max(longest, cellCount(line));
  // Border, the lines, a blank row, the button row, border.
  int width = std::min(longest + 4, size.cols);
  int height = std::min(static_cast<int>(lines.size()) + 4, size.rows);
  // Centred by halving the leftover rows and columns, rounding down.
  layout.box = Rect{(size.rows - height) / 2, (size.cols - width) / 2, height, width};
  layout.firstLineRow = layout.box.top + 1;
  if (height >= 3) {
    // The button sits on the row above the bottom border, centred and cut to the columns inside
    // the borders. A box too narrow for any of it gets no button row.
    layout.buttonRow = layout.box.bottom() - 2;
    Span inner{layout.box.left + 1, layout.box.right() - 1};
    int begin = layout.box.left + (width - buttonCells) / 2;
    layout.button = intersect(Span{begin, begin + buttonCells}, inner);
    if (layout.button.empty()) layout.buttonRow = -1;
  }
  // The button keeps its row when room is short; the text gives way from its end.
  int lineRows = std::max(0, height - 4);
  // With 5 rows and 3 lines, height is 5: one line shows under the top border, and the button
  // keeps row top+3.
  int textCells = std::max(0, width - 4);
  for (int i = 0; i < std::min(lineRows, static_cast<int>(lines.size())); ++i) {
    layout.lines.push_back(clipToCells(lines[i], textCells));
  }
  return layout;
}

int nearestTerminalColour(const NSColorKit& colour, int colours) {
  auto channel = [](double value) {
    // Each channel is clamped to 0..1 and scaled to 0..255.
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  int red = channel(colour.red);
  int green = channel(colour.green);
  int blue = channel(colour.blue);
  if (colours >= 256) {
    // The 256-colour palette has a 6×6×6 cube from index 16 with these levels per channel, and a
    // 24-step grey ramp from index 232, starting at 8 in steps of 10.
    static constexpr int levels[] = {0, 95, 135, 175, 215, 255};
    auto nearestLevel = [](int value) {
      int best = 0;
      for (int i = 1; i < 6; ++i) {
        if (std::abs(levels[i] - value) < std::abs(levels[best] - value)) best = i;
      }
      return best;
    };
    auto distance = [&](int r, int g, int b) {
      return (r - red) * (r - red) + (g - green) * (g - green) + (b - blue) * (b - blue);
    };
    int r = nearestLevel(red);
    int g = nearestLevel(green);
    int b = nearestLevel(blue);
    int cubeDistance = distance(levels[r], levels[g], levels[b]);
    // The grey ramp wins only when it is strictly nearer than the nearest cube colour. (128, 128,
    // 128) is 147 from cube level 135 on each channel but 0 from grey step 12, level 128, so it
    // gives 244.
    int grey =
        std::clamp(static_cast<int>(std::lround(((red + green + blue) / 3.0 - 8) / 10)), 0, 23);
    int greyLevel = 8 + 10 * grey;
    if (distance(greyLevel, greyLevel, greyLevel) < cubeDistance) return 232 + grey;
    return 16 + 36 * r + 6 * g + b;
  }
  // From 8 up to 255 colours, each channel at 128 or more sets its bit (red 1, green 2, blue 4),
  // which is the basic colour order; fewer than 8 colours give -1.
  if (colours >= 8) return (red >= 128 ? 1 : 0) | (green >= 128 ? 2 : 0) | (blue >= 128 ? 4 : 0);
  return -1;
}

bool isLightColour(const NSColorKit& colour) {
  // Weights the channels by how bright they look, green most, and calls the colour light above one
  // half.
  return 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue > 0.5;
}

}  // namespace platform_linux::terminal
