// The terminal's drawing, checked by rules that must hold at every terminal size rather than cell
// by cell: the status item stays on row 0 inside the width, the menu stays on screen under it, the
// label is cut at its view's edge, nothing is drawn off screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "labelled_case.h"
#include "platform/linux/terminal/canvas.h"
#include "platform/linux/terminal/layout.h"
#include "platform/linux/terminal/screen.h"
#include "terminal_screen_support.h"

namespace {

using testing_support::PrintTo;

using namespace platform_linux::terminal;
using testing_support::StatusMenu;

// Strips trailing spaces; on an empty or all-space string find_last_not_of gives npos, which plus
// one wraps to 0, so everything is erased.
std::string trimmedEnd(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// rfind starting at position 0 can match only at 0, so this checks a prefix without searching the
// rest.
bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// ---------------------------------------------------------------------------------------------
// Rules over terminal sizes

struct SizeCase {
  const char* label;
  Size size;
};

// Sizes from a roomy screen down to none at all, including the widths and heights where the title,
// the menu, an entry or the cut mark just fits or just fails.
const SizeCase sizes[] = {
    {"classic_24x80", {24, 80}},
    {"wide_50x200", {50, 200}},
    {"title_exactly_fits_24x69", {24, 69}},  // two menus (2 cells each) and the padded title
    {"one_short_for_the_title_24x68", {24, 68}},
    {"narrower_than_the_menu_24x30", {24, 30}},
    {"narrower_than_the_view_24x20", {24, 20}},
    {"just_room_for_the_menu_9x80", {9, 80}},
    {"menu_taller_than_the_room_6x80", {6, 80}},
    {"room_for_one_entry_5x80", {5, 80}},
    {"no_room_for_an_entry_4x80", {4, 80}},
    {"bar_and_error_row_only_3x80", {3, 80}},
    {"two_rows_2x80", {2, 80}},
    {"too_small_for_the_cut_mark_2x2", {2, 2}},
    {"two_cells_one_above_the_other_2x1", {2, 1}},
    {"one_row_1x80", {1, 80}},
    {"one_column_24x1", {24, 1}},
    {"one_cell_1x1", {1, 1}},
    {"nothing_0x0", {0, 0}},
};

// A state of the screen worth drawing, reached from the start by user input.
struct ScreenState {
  const char* label;
  std::function<void(StatusMenu&)> reach;
};

// Each state is reached by key presses from a fresh menu, so it depends only on what input does.
const ScreenState states[] = {
    {"menu_closed", [](StatusMenu&) {}},
    {"menu_open", [](StatusMenu& m) { m.screen.key(Key::Enter); }},
    {"slider_selected",
     [](StatusMenu& m) {
       m.screen.key(Key::Enter);
       m.screen.key(Key::Down);
     }},
    {"quit_selected",
     [](StatusMenu& m) {
       m.screen.key(Key::Enter);
       // Four Downs from peaks overshoot the last entry; the selection stops on quit.
       for (int i = 0; i < 4; ++i) m.screen.key(Key::Down);
     }},
    {"error_reported",
     [](StatusMenu& m) {
       m.screen.key(Key::Enter);
       // A long report whose reason comes last, so on a narrow screen it survives only if wrapped;
       // the error test looks for that reason.
       m.screen.reportError(
           "menu item \"Quit\" Action: IOException: cannot write the settings file "
           "/home/someone/.config/Save State with Preferences File.pref: No space left");
     }},
    {"message_shown",
     [](StatusMenu& m) {
       // The message test lays out this same text by itself, so the two strings must stay equal.
       m.screen.showMessage(
           "Please update to Mac OS X 10.7 (Lion), then start the program again to see "
           "the figures of your graphics card");
     }},
};

class TerminalSizes : public testing::TestWithParam<SizeCase> {
 protected:
  // Draws the screen in a state at this size; the menu is laid out at this size once drawn.
  void drawIn(const ScreenState& state) {
    // A fresh canvas at this case's size, replacing the empty one the fixture starts with.
    canvas = MemoryCanvas(GetParam().size);
    menu.screen.draw(canvas);  // clicks and layouts take the size from the drawing
    state.reach(menu);
    // The second draw shows the state the input reached.
    menu.screen.draw(canvas);
  }
  Size size() const { return GetParam().size; }
  // Scans every cell; on a screen with no rows or columns no cell is visited and the result is
  // false.
  bool anyCell(const std::function<bool(const MemoryCanvas::Cell&)>& matches) const {
    for (int row = 0; row < size().rows; ++row) {
      for (int col = 0; col < size().cols; ++col) {
        if (matches(canvas.at(row, col))) return true;
      }
    }
    return false;
  }

  StatusMenu menu;
  MemoryCanvas canvas{Size{}};
};

TEST_P(TerminalSizes, NothingIsDrawnOffScreen) {
  for (const ScreenState& state : states) {
    SCOPED_TRACE(state.label);
    // A fresh menu and canvas per state, so one state's input does not carry into the next.
    StatusMenu fresh;
    MemoryCanvas drawn(size());
    fresh.screen.draw(drawn);
    state.reach(fresh);
    fresh.screen.draw(drawn);
    // cellsOutside counts cells drawn past the canvas, which must be none even at 1x1 and 0x0.
    EXPECT_EQ(drawn.cellsOutside(), 0);
  }
}

TEST_P(TerminalSizes, StatusItemStaysOnRowZeroInsideTheWidthClearOfTheMenus) {
  // states[0] leaves the menu closed.
  drawIn(states[0]);
  BarLayout bar = menu.screen.barLayout();
  ASSERT_EQ(bar.items.size(), 1u);
  const BarEntry& item = bar.items[0];
  int menusEnd = bar.menus.empty() ? 0 : bar.menus.back().cells.end;
  // Taking the minimum with the width keeps the bound reachable on a screen narrower than the
  // menus.
  EXPECT_GE(item.cells.begin, std::min(menusEnd, size().cols));
  EXPECT_LE(item.cells.end, size().cols);
  // A text that is neither the full title nor empty is a cut one.
  if (item.text != testing_support::sampleTitle && !item.text.empty()) {
    // Cut: whole figures from the title's start, then the mark, never part of a figure.
    ASSERT_TRUE(item.text.ends_with(titleCutMark)) << item.text;
    const std::string kept = item.text.substr(0, item.text.size() - titleCutMark.size());
    // What is kept is either nothing, leaving the mark alone, or a prefix of the title ending at a
    // space, so no figure is split.
    EXPECT_TRUE(kept.empty() ||
                (kept.ends_with(' ') && startsWith(testing_support::sampleTitle, kept)))
        << item.text;
  }
  // The text starts and ends within the item's cells.
  EXPECT_GE(item.textCol, item.cells.begin);
  EXPECT_LE(item.textCol + cellCount(item.text), item.cells.end);
  // With no rows there is no bar row to read.
  if (size().rows == 0) return;
  // The status bar is row 0: it shows the item's text, and no other row does.
  EXPECT_NE(canvas.rowText(0).find(item.text), std::string::npos);
  // Two menus of two cells each, the title, and one padding cell on either side; by the size table
  // the title just fits at 69 columns.
  const int wanted = 4 + cellCount(testing_support::sampleTitle) + 2;
  if (size().cols >= wanted) {
    EXPECT_EQ(item.text, testing_support::sampleTitle);
    std::string row = trimmedEnd(canvas.rowText(0));
    EXPECT_TRUE(row.ends_with(testing_support::sampleTitle)) << row;
    // With trailing spaces trimmed, the row ends at the title's last cell, one column before the
    // edge.
    EXPECT_EQ(cellCount(row), size().cols - 1) << "one cell of padding on the right";
  }
}

TEST_P(TerminalSizes, MenuOpensUnderTheItemAndStaysBetweenTheBarAndTheErrorRow) {
  // The three states in which the menu is open.
  for (const ScreenState& state : {states[1], states[2], states[3]}) {
    SCOPED_TRACE(state.label);
    StatusMenu fresh;
    MemoryCanvas drawn(size());
    fresh.screen.draw(drawn);
    state.reach(fresh);
    fresh.screen.draw(drawn);
    MenuLayout layout = fresh.screen.openMenuLayout();
    // An empty box means no menu is shown, allowed only below five rows (bar, two border rows, one
    // entry, error row) or three columns.
    if (layout.box.empty()) {
      EXPECT_TRUE(size().rows < 5 || size().cols < 3) << "a menu with room to show was not shown";
      continue;
    }
    const Span item = fresh.screen.barLayout().items[0].cells;
    // A negative errorRow means there is no error row, and the menu may reach the bottom of the
    // screen.
    const int lastRow = errorRow(size()) >= 0 ? errorRow(size()) : size().rows;
    EXPECT_EQ(layout.box.top, 1);
    EXPECT_LE(layout.box.bottom(), lastRow);
    EXPECT_GE(layout.box.left, 0);
    EXPECT_LE(layout.box.right(), size().cols);
    // The box lines up under the item unless it would run off the right, in which case it ends at
    // the screen edge instead.
    EXPECT_TRUE(layout.box.left == item.begin || layout.box.right() == size().cols)
        << "left " << layout.box.left << ", item at " << item.begin;
    EXPECT_LE(layout.box.left, std::max(item.begin, 0));
    // The selected entry is always among those shown, inside the border.
    int selected = fresh.screen.selected();
    ASSERT_GE(selected, 0);
    // Entries sit strictly inside the border: below the top border row and above the bottom border
    // row at bottom() - 1.
    EXPECT_GT(layout.rowOf[selected], layout.box.top);
    EXPECT_LT(layout.rowOf[selected], layout.box.bottom() - 1);
    // Hidden entries are -1 and skipped; every shown one must also lie inside the border.
    for (int row : layout.rowOf) {
      if (row >= 0) {
        EXPECT_TRUE(row > layout.box.top && row < layout.box.bottom() - 1) << row;
      }
    }
  }
}

TEST_P(TerminalSizes, LabelShowsOnItsGreyBackgroundCutAtTheViewsEdge) {
  // states[2] selects the slider, so its row stays in sight even when the menu has to scroll.
  drawIn(states[2]);
  MenuLayout layout = menu.screen.openMenuLayout();
  // With no box, or with the slider scrolled out of sight, the row is -1.
  int row = layout.box.empty() ? -1 : layout.rowOf[StatusMenu::sliderEntry];
  if (row < 0) {
    // Without the slider row no cell may carry a background colour at all.
    EXPECT_FALSE(anyCell([](const MemoryCanvas::Cell& cell) {
      return cell.style.background.has_value();
    })) << "no slider row, no label";
    return;
  }
  const int view = layout.innerLeft;
  const int innerEnd = layout.innerLeft + layout.innerWidth;
  std::string grey;
  for (int col = 0; col < size().cols; ++col) {
    bool isGrey = canvas.at(row, col).style.background == NSColorKit::lightGrayColor();
    // The label takes view cells 15..22, cut short where the menu's inner area ends.
    bool inLabel = col >= view + 15 && col < std::min(view + 22, innerEnd);
    EXPECT_EQ(isGrey, inLabel) << "column " << col;
    if (isGrey) grey += canvas.at(row, col).character;
  }
  // The trimmed grey text must be a prefix of "1000 mS", so a cut label shows the start of its
  // text.
  EXPECT_TRUE(startsWith("1000 mS", trimmedEnd(grey))) << grey;
  // An inner area of 22 cells holds the whole view, label included.
  if (layout.innerWidth >= 22) {
    EXPECT_EQ(grey, "1000 mS") << "the whole label, and not a cell past the view";
  }
}

TEST_P(TerminalSizes, SliderTakesCellsTwoToTwelveOfItsView) {
  drawIn(states[2]);
  MenuLayout layout = menu.screen.openMenuLayout();
  int row = layout.box.empty() ? -1 : layout.rowOf[StatusMenu::sliderEntry];
  if (row < 0) {
    EXPECT_FALSE(anyCell([](const MemoryCanvas::Cell& cell) {
      return cell.glyph == Glyph::SliderTrack || cell.glyph == Glyph::SliderThumb;
    })) << "no slider row, no slider";
    return;
  }
  const int view = layout.innerLeft;
  const int innerEnd = layout.innerLeft + layout.innerWidth;
  int thumbs = 0;
  for (int col = 0; col < size().cols; ++col) {
    const auto& glyph = canvas.at(row, col).glyph;
    bool isSlider = glyph == Glyph::SliderTrack || glyph == Glyph::SliderThumb;
    // The track takes view cells 2..12, cut short where the inner area ends.
    EXPECT_EQ(isSlider, col >= view + 2 && col < std::min(view + 12, innerEnd)) << "column " << col;
    if (glyph == Glyph::SliderThumb) {
      ++thumbs;
      // 1000 is one 500 step above the minimum, so the thumb sits one cell past the track's first,
      // at view cell 3.
      EXPECT_EQ(col, view + 3) << "1000 sits one step of ten from 500";
    }
  }
  // When the inner area ends at or before view cell 3, the thumb's cell is cut off and no thumb is
  // drawn.
  EXPECT_EQ(thumbs, innerEnd > view + 3 ? 1 : 0);
}

// A report wraps onto the rows above the bottom one rather than losing its reason off the right
// edge; when even those are too few, its end stays. The open menu keeps above it.
TEST_P(TerminalSizes, ErrorEndsOnTheBottomRowKeepingItsReasonAndTheMenuStaysAboveIt) {
  // states[4] opens the menu and then reports an error.
  drawIn(states[4]);
  const std::string& error = menu.screen.error();
  const std::string reason = "No space left";
  // A single row is the bar's; with no rows or no columns there is nothing to draw, so no part of
  // the report may show.
  if (size().rows < 2 || size().cols < 1) {
    for (int row = 0; row < size().rows; ++row)
      EXPECT_EQ(canvas.rowText(row).find("IOException"), std::string::npos);
    return;
  }
  const int last = size().rows - 1;
  // The report ends on the bottom row and rises at most maxErrorRows rows, never onto row 0.
  const int first = std::max(1, last + 1 - maxErrorRows);
  int top = last;
  while (top > first && canvas.at(top - 1, 0).style.bold) --top;
  std::string joined;
  for (int row = top; row <= last; ++row) {
    EXPECT_TRUE(canvas.at(row, 0).style.bold) << "row " << row;
    // Rows are joined with one space, undoing breaks made at spaces.
    if (!joined.empty()) joined += ' ';
    joined += trimmedEnd(canvas.rowText(row));
  }
  EXPECT_FALSE(trimmedEnd(canvas.rowText(0)).ends_with(reason)) << "the status bar was drawn over";
  // The whole report is expected only when it fits the rows available with one spare cell per row
  // and the screen is at least 40 wide; otherwise, from 16 columns up, only the reason at its end
  // must survive.
  if (cellCount(error) + maxErrorRows <= (last + 1 - first) * size().cols && size().cols >= 40) {
    EXPECT_EQ(joined, error) << "the whole report, wrapped at spaces";
  } else if (size().cols >= 16) {
    EXPECT_TRUE(joined.ends_with(reason)) << joined;
  }
  MenuLayout layout = menu.screen.openMenuLayout();
  if (!layout.box.empty()) {
    // The menu box ends at or above the report's first row.
    EXPECT_LE(layout.box.bottom(), top);
  }
}

TEST_P(TerminalSizes, MessageBoxIsCentredOnScreenWithItsButtonInside) {
  drawIn(states[5]);
  // The same text laid out by itself, to compare with what the screen drew.
  MessageLayout layout = layoutMessage(size(),
                                       "Please update to Mac OS X 10.7 (Lion), then start the "
                                       "program again to see the figures of your graphics card");
  if (size().rows == 0 || size().cols == 0) return;
  const Rect& box = layout.box;
  EXPECT_GE(box.top, 0);
  EXPECT_GE(box.left, 0);
  EXPECT_LE(box.bottom(), size().rows);
  EXPECT_LE(box.right(), size().cols);
  // Centred: the free space on the left and on the right differs by at most one cell, as an odd
  // leftover requires.
  EXPECT_LE(std::abs(box.left - (size().cols - box.right())), 1);
  EXPECT_LE(std::abs(box.top - (size().rows - box.bottom())), 1);
  // A negative button row means the box had no room for its button.
  if (layout.buttonRow < 0) return;
  EXPECT_GT(layout.button.begin, box.left);
  EXPECT_LT(layout.button.end, box.right());
  // The button's first cell holds its opening bracket.
  EXPECT_EQ(canvas.at(layout.buttonRow, layout.button.begin).character, "[");
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    // Each line fits between the two borders with one cell of margin on each side.
    EXPECT_LE(2 + cellCount(layout.lines[i]), box.width - 2) << "line " << i;
  }
  // A box the screen did not cut shows all of the text.
  if (box.height < size().rows && box.width < size().cols) {
    std::string all;
    for (const auto& line : layout.lines) all += line + " ";
    EXPECT_NE(all.find("graphics card"), std::string::npos) << "the whole text shows when it fits";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSizes, testing::ValuesIn(sizes),
                         testing_support::labelName);

// ---------------------------------------------------------------------------------------------
// Points to cells

struct FrameCase {
  const char* label;
  // Position and width in points, not cells.
  double left;
  double width;
  Span expected;
};

class FrameCells : public testing::TestWithParam<FrameCase> {};

// The cases fit eight points per cell with both ends rounded down: 20 and 20 + 80 = 100 give cells
// 2 and 12, and 120..260 gives 15..32; a zero or negative width leaves an empty span at the left's
// cell.
TEST_P(FrameCells, CoverTheCellsThatStartInsideTheFrame) {
  EXPECT_EQ(cellsOf(GetParam().left, GetParam().width), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameCells,
                         testing::Values(FrameCase{"slider_view_180_points", 0, 180, {0, 22}},
                                         FrameCase{"slider_20_wide_80", 20, 80, {2, 12}},
                                         FrameCase{"label_120_wide_140", 120, 140, {15, 32}},
                                         FrameCase{"exact_cells", 16, 24, {2, 5}},
                                         FrameCase{"narrower_than_a_cell", 3, 4, {0, 0}},
                                         FrameCase{"zero_width", 40, 0, {5, 5}},
                                         FrameCase{"negative_width", 40, -8, {5, 5}}),
                         testing_support::labelName);

// ---------------------------------------------------------------------------------------------
// The view's pieces, cut at its edge

struct ClipCase {
  const char* label;
  std::string text;
  Span visible;  // the room the view has, relative to its first cell
  std::string shown;
  // Expected label cells, relative to the view's first cell.
  Span labelCells;
};

class ViewClipping : public testing::TestWithParam<ClipCase> {};

TEST_P(ViewClipping, LabelIsCutAtTheViewsEdgeAndAtTheRoomLeft) {
  StatusMenu menu;
  menu.label->text(GetParam().text);
  // A nonzero origin checks that every span is shifted by where the view starts.
  const int origin = 10;
  Span visible{origin + GetParam().visible.begin, origin + GetParam().visible.end};
  auto pieces = layoutView(*menu.view, origin, visible);
  auto label = std::find_if(pieces.begin(), pieces.end(),
                            [&](const ViewPiece& piece) { return piece.view == menu.label.get(); });
  ASSERT_NE(label, pieces.end());
  EXPECT_EQ(label->kind, ViewPiece::Kind::Text);
  // The label's frame spans cells 15..32, wider than the 22-cell view, so its drawn cells stop at
  // 22 even with room to spare.
  EXPECT_EQ(label->full, (Span{origin + 15, origin + 32}));
  EXPECT_EQ(label->cells,
            (Span{origin + GetParam().labelCells.begin, origin + GetParam().labelCells.end}));
  EXPECT_EQ(label->text, GetParam().shown);
}

// Room 0..18 leaves cells 15..18 for three characters, "100"; room from 17 drops the first two; µ
// is two bytes in UTF-8 but one cell, so that label still fits in seven.
INSTANTIATE_TEST_SUITE_P(
    Labels, ViewClipping,
    testing::Values(
        ClipCase{"fits_exactly", "1000 mS", {0, 40}, "1000 mS", {15, 22}},
        ClipCase{"shorter_text", "500 mS", {0, 40}, "500 mS", {15, 22}},
        ClipCase{"longer_text_cut_at_view_edge", "10000 mS", {0, 40}, "10000 m", {15, 22}},
        ClipCase{"room_ends_inside_label", "1000 mS", {0, 18}, "100", {15, 18}},
        ClipCase{"room_starts_inside_label", "1000 mS", {17, 40}, "00 mS", {17, 22}},
        ClipCase{"no_room_for_label", "1000 mS", {0, 15}, "", {15, 15}},
        ClipCase{"wide_characters_count_as_one", "1000 µS", {0, 40}, "1000 µS", {15, 22}}),
    testing_support::labelName);

// ---------------------------------------------------------------------------------------------
// The slider's cells and values: ten cells share 500..5000, 500 ms apiece

constexpr Span track{2, 12};

struct ThumbCase {
  const char* label;
  std::int64_t value;
  int cell;
};

class SliderThumb : public testing::TestWithParam<ThumbCase> {};

TEST_P(SliderThumb, SitsAtTheNearestCell) {
  EXPECT_EQ(sliderThumbCell(track, 500, 5000, GetParam().value), GetParam().cell);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SliderThumb,
    testing::Values(ThumbCase{"minimum", 500, 2}, ThumbCase{"start_value", 1000, 3},
                    ThumbCase{"one_step_right", 1100, 3},
                    ThumbCase{"just_under_half_a_cell", 1249, 3},
                    ThumbCase{"half_a_cell_rounds_up", 1250, 4}, ThumbCase{"maximum", 5000, 11},
                    ThumbCase{"below_range", 100, 2}, ThumbCase{"above_range", 90000, 11}),
    testing_support::labelName);

struct ClickCase {
  const char* label;
  int col;
  std::int64_t value;
};

class SliderClick : public testing::TestWithParam<ClickCase> {};

// The reverse mapping, value = 500 + (col − 2) × 500, so cell 7 gives 3000; columns past either
// end clamp to 500 or 5000.
TEST_P(SliderClick, SetsTheValueOfThatCell) {
  EXPECT_EQ(sliderValueAt(track, 500, 5000, GetParam().col), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cells, SliderClick,
                         testing::Values(ClickCase{"first_cell", 2, 500},
                                         ClickCase{"second_cell", 3, 1000},
                                         ClickCase{"middle_cell", 7, 3000},
                                         ClickCase{"last_cell", 11, 5000},
                                         ClickCase{"drag_past_left_end", -4, 500},
                                         ClickCase{"drag_past_right_end", 40, 5000}),
                         testing_support::labelName);

// Cell to value and back must give the same cell, on tracks of one, two, ten and thirty-seven
// cells.
TEST(SliderCells, AClickOnAnyCellPutsTheThumbOnThatCell) {
  for (const Span& each : {Span{2, 12}, Span{0, 1}, Span{5, 7}, Span{0, 37}}) {
    for (int col = each.begin; col < each.end; ++col) {
      std::int64_t value = sliderValueAt(each, 500, 5000, col);
      EXPECT_EQ(sliderThumbCell(each, 500, 5000, value), each.width() > 1 ? col : each.begin)
          << "track " << each.begin << ".." << each.end << ", column " << col;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Row 0 when it is short of room

struct BarCase {
  const char* label;
  int cols;
  std::vector<std::string> titles;
  std::vector<std::string> shown;
};

class BarRoom : public testing::TestWithParam<BarCase> {};

TEST_P(BarRoom, ItemsOnTheLeftGiveWayFirst) {
  // Two menus with empty titles take two cells each, so items may start from column 4.
  BarLayout bar = layoutBar(GetParam().cols, {"", ""}, GetParam().titles);
  ASSERT_EQ(bar.items.size(), GetParam().shown.size());
  // On a screen narrower than the menus the first item may start no earlier than the width itself.
  int previousEnd = 4 > GetParam().cols ? GetParam().cols : 4;
  for (std::size_t i = 0; i < bar.items.size(); ++i) {
    EXPECT_EQ(bar.items[i].text, GetParam().shown[i]) << "item " << i;
    EXPECT_GE(bar.items[i].cells.begin, previousEnd)
        << "item " << i << " overlaps what is left of it";
    previousEnd = bar.items[i].cells.end;
  }
  if (!bar.items.empty()) {
    EXPECT_EQ(bar.items.back().cells.end, GetParam().cols);
  }
}

// At 14 columns beta with its padding takes 8..14, leaving 4..8, too few for alpha's seven cells,
// so alpha shrinks to the mark; at 10 beta takes 4..10 and alpha gets nothing.
INSTANTIATE_TEST_SUITE_P(
    Room, BarRoom,
    testing::Values(BarCase{"both_fit", 40, {"alpha", "beta"}, {"alpha", "beta"}},
                    BarCase{"left_one_cut_to_the_mark", 14, {"alpha", "beta"}, {"…", "beta"}},
                    BarCase{"left_one_gone", 10, {"alpha", "beta"}, {"", "beta"}},
                    BarCase{"right_one_cut_too", 8, {"alpha", "beta"}, {"", "…"}},
                    BarCase{"title_cut_between_figures",
                            24,
                            {"Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz"},
                            {"Load:7%   Dec:N …"}},
                    BarCase{"empty_title_keeps_its_padding", 20, {""}, {""}},
                    BarCase{"no_columns", 0, {"alpha"}, {""}}),
    testing_support::labelName);

// ---------------------------------------------------------------------------------------------
// A status title with too little room loses whole figures from its end, never part of one.

struct TitleCutCase {
  const char* label;
  int cells;
  std::string shown;
};

class TitleCut : public testing::TestWithParam<TitleCutCase> {};

constexpr std::string_view fullTitle =
    "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  68C  36W  1200RPM";

// The full title is 63 cells, with "36W" ending at cell 54; at 62 the text is kept through "36W "
// and the mark is added, 56 cells; at 55 that no longer fits, so it falls back to "68C " and the
// mark, 51 cells.
TEST_P(TitleCut, EndsOnAWholeFigureAndAMark) {
  const std::string shown = cutBetweenFigures(fullTitle, GetParam().cells);
  EXPECT_EQ(shown, GetParam().shown);
  // Whatever is kept, it never exceeds the room given.
  EXPECT_LE(cellCount(shown), GetParam().cells);
}

INSTANTIATE_TEST_SUITE_P(
    Room, TitleCut,
    testing::Values(
        TitleCutCase{"fits_exactly", 63, std::string(fullTitle)},
        TitleCutCase{"one_cell_short_loses_the_fan", 62,
                     "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  68C  36W …"},
        // A half-width tmux split of 64 columns once showed "68C  36W  1", as if the fan were 1.
        TitleCutCase{"half_width_split", 58,
                     "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  68C  36W …"},
        TitleCutCase{"no_room_for_the_mark_after_power", 55,
                     "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  68C …"},
        TitleCutCase{"flags_kept_apart", 17, "Load:7%   Dec:N …"},
        TitleCutCase{"first_figure_only", 9, "Load:7% …"},
        TitleCutCase{"no_whole_figure_fits", 8, "…"},
        TitleCutCase{"room_for_the_mark_alone", 1, "…"},
        TitleCutCase{"no_room_at_all", 0, ""}),
    testing_support::labelName);

// ---------------------------------------------------------------------------------------------
// Text helpers

struct WrapCase {
  const char* label;
  std::string text;
  int width;
  std::vector<std::string> lines;
};

class Wrapping : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, BreaksAtSpacesWithinTheWidth) {
  // A word wider than the width is broken inside the word, a newline always starts a line, widths
  // count cells, and empty text gives one empty line rather than none.
  EXPECT_EQ(wrapText(GetParam().text, GetParam().width), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Wrapping,
    testing::Values(WrapCase{"fits", "Quit now", 20, {"Quit now"}},
                    WrapCase{"breaks_at_space",
                             "Please update to Mac OS X",
                             12,
                             {"Please", "update to", "Mac OS X"}},
                    WrapCase{"long_word_broken", "accelerator", 4, {"acce", "lera", "tor"}},
                    WrapCase{"newline_kept", "one\ntwo", 20, {"one", "two"}},
                    WrapCase{"empty", "", 10, {""}},
                    WrapCase{"wide_characters", "µµµ µµ", 3, {"µµµ", "µµ"}}),
    testing_support::labelName);

struct ClipTextCase {
  const char* label;
  std::string text;
  int cells;
  std::string clipped;
};

class TextClipping : public testing::TestWithParam<ClipTextCase> {};

TEST_P(TextClipping, KeepsWholeCharacters) {
  // Cuts by cells and never inside a multi-byte UTF-8 character: "°" is two bytes and "─" three,
  // each one cell.
  EXPECT_EQ(clipToCells(GetParam().text, GetParam().cells), GetParam().clipped);
  // The maximum with 0 makes negative room demand an empty result.
  EXPECT_LE(cellCount(clipToCells(GetParam().text, GetParam().cells)),
            std::max(GetParam().cells, 0));
}

INSTANTIATE_TEST_SUITE_P(Texts, TextClipping,
                         testing::Values(ClipTextCase{"ascii", "1000 mS", 4, "1000"},
                                         ClipTextCase{"room_to_spare", "Quit", 10, "Quit"},
                                         ClipTextCase{"two_byte_character", "45°C", 3, "45°"},
                                         ClipTextCase{"three_byte_character", "a─b", 2, "a─"},
                                         ClipTextCase{"nothing", "Quit", 0, ""},
                                         ClipTextCase{"negative", "Quit", -3, ""}),
                         testing_support::labelName);

// ---------------------------------------------------------------------------------------------
// Colours

struct ColourCase {
  const char* label;
  NSColorKit colour;
  int colours;
  int expected;
};

class TerminalColours : public testing::TestWithParam<ColourCase> {};

// With 256 colours the 6×6×6 cube starts at 16, so pure red is 16 + 36 × 5 = 196 and white 231,
// while light grey lands on 248 in the grey ramp; with 8, red, blue and white are 1, 4 and 7; with
// 2 the result is -1 for no colour; components outside 0..1 are clamped first.
TEST_P(TerminalColours, NearestTheTerminalHas) {
  EXPECT_EQ(nearestTerminalColour(GetParam().colour, GetParam().colours), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, TerminalColours,
    testing::Values(ColourCase{"light_grey_256_grey_ramp", NSColorKit::lightGrayColor(), 256, 248},
                    ColourCase{"light_grey_8_is_white", NSColorKit::lightGrayColor(), 8, 7},
                    ColourCase{"light_grey_monochrome_has_none", NSColorKit::lightGrayColor(), 2,
                               -1},
                    ColourCase{"black_256", NSColorKit{0, 0, 0, 1}, 256, 16},
                    ColourCase{"white_256", NSColorKit{1, 1, 1, 1}, 256, 231},
                    ColourCase{"pure_red_256", NSColorKit{1, 0, 0, 1}, 256, 196},
                    ColourCase{"pure_red_8", NSColorKit{1, 0, 0, 1}, 8, 1},
                    ColourCase{"dark_blue_8", NSColorKit{0, 0, 0.6, 1}, 8, 4},
                    ColourCase{"out_of_range_clamped", NSColorKit{2, -1, 0, 1}, 8, 1}),
    testing_support::labelName);

}  // namespace
