// What the user's keys and clicks do on the terminal: opening and closing the status menu, moving
// between entries, choosing, the slider, the message box, and the item's highlight.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "labelled_case.h"
#include "platform/linux/terminal/canvas.h"
#include "platform/linux/terminal/screen.h"
#include "terminal_screen_support.h"

namespace {

using testing_support::PrintTo;

using namespace platform_linux::terminal;
using testing_support::StatusMenu;

// The size every fixture canvas uses; the message-box case lays its message out at this same size,
// so the button cells it computes match what the screen drew.
constexpr Size screenSize{24, 80};

// The menu as a user meets it: drawn once, so clicks land where things are.
class ScreenInput : public testing::Test {
 public:
  // Drawing once before any input gives the screen its bar and menu layouts, which the click
  // helpers below read to find where to click.
  void SetUp() override { redraw(); }
  // Every helper calls this after its input, so the layouts that rowOf, viewCol and clickItem read
  // follow the latest state.
  void redraw() { menu.screen.draw(canvas); }
  // A click where a status item is, on the menu's row of an entry, or anywhere.
  void click(int row, int col) {
    // A press then a release on the same cell makes one click; tests that need a press and release
    // on different cells, or a drag, call mouse directly instead.
    menu.screen.mouse({MouseEvent::Kind::Press, row, col});
    menu.screen.mouse({MouseEvent::Kind::Release, row, col});
    redraw();
  }
  // Row 0 is the status bar, and textCol of the first bar item is a cell inside its title, so this
  // hits the item at whatever column the layout put it.
  void clickItem() { click(0, menu.screen.barLayout().items[0].textCol); }
  // Screen row of an entry index in the open menu; the short-screen test shows it is -1 for an
  // entry scrolled out of sight.
  int rowOf(int entry) { return menu.screen.openMenuLayout().rowOf[entry]; }
  // Turns a cell offset inside the menu's inner area into a screen column, so slider and label
  // cases can use the view's own cells: track 2..12, label from 15.
  int viewCol(int cell) { return menu.screen.openMenuLayout().innerLeft + cell; }
  // Redrawing after each key, not just after the whole sequence, keeps the layout current between
  // keys, as a running terminal would.
  void keys(const std::vector<Key>& sequence) {
    for (Key key : sequence) {
      menu.screen.key(key);
      redraw();
    }
  }
  bool open() const { return menu.screen.openItem() != nullptr; }

  // A fresh status menu per test, with entries whose actions are recorded for the checks.
  StatusMenu menu;
  MemoryCanvas canvas{screenSize};
};

// ---------------------------------------------------------------------------------------------

struct OpenCloseCase {
  const char* label;
  // Input sent through the fixture after SetUp has drawn once.
  std::function<void(ScreenInput&)> act;
  // Whether the menu must be open once the input is done.
  bool open;
};

class OpenClose : public ScreenInput, public testing::WithParamInterface<OpenCloseCase> {};

TEST_P(OpenClose, LeavesTheMenuAsExpected) {
  GetParam().act(*this);
  EXPECT_EQ(open(), GetParam().open);
}

INSTANTIATE_TEST_SUITE_P(
    Input, OpenClose,
    testing::Values(OpenCloseCase{"enter_opens", [](auto& t) { t.keys({Key::Enter}); }, true},
                    OpenCloseCase{"space_opens", [](auto& t) { t.keys({Key::Space}); }, true},
                    OpenCloseCase{"f10_opens", [](auto& t) { t.keys({Key::F10}); }, true},
                    OpenCloseCase{"arrow_does_not_open",
                                  [](auto& t) {
                                    // With the menu closed, arrows have nothing to move between
                                    // and open nothing.
                                    t.keys({Key::Down, Key::Right});
                                  },
                                  false},
                    OpenCloseCase{"escape_closes",
                                  [](auto& t) {
                                    t.keys({Key::Enter, Key::Escape});
                                  },
                                  false},
                    OpenCloseCase{"f10_closes",
                                  [](auto& t) {
                                    t.keys({Key::Enter, Key::F10});
                                  },
                                  false},
                    OpenCloseCase{"space_in_open_menu_keeps_it",
                                  [](auto& t) {
                                    // Once the menu is open, Space does not close it, unlike F10
                                    // and Escape.
                                    t.keys({Key::Enter, Key::Space});
                                  },
                                  true},
                    OpenCloseCase{"click_on_item_opens", [](auto& t) { t.clickItem(); }, true},
                    OpenCloseCase{"click_on_item_again_closes",
                                  [](auto& t) {
                                    // The second click on the same item closes what the first one
                                    // opened.
                                    t.clickItem();
                                    t.clickItem();
                                  },
                                  false},
                    OpenCloseCase{"click_below_the_menu_closes",
                                  [](auto& t) {
                                    t.clickItem();
                                    // Row 20, column 5 lies well below the open menu on the 24-row
                                    // screen, away from its box.
                                    t.click(20, 5);
                                  },
                                  false},
                    OpenCloseCase{"click_on_bar_left_of_item_closes",
                                  [](auto& t) {
                                    t.keys({Key::Enter});
                                    // Column 1 of row 0 is on the bar but left of the item's
                                    // cells.
                                    t.click(0, 1);
                                  },
                                  false},
                    OpenCloseCase{"click_on_menu_border_keeps_it",
                                  [](auto& t) {
                                    t.keys({Key::Enter});
                                    // The box includes its border, so its top-left corner is a
                                    // border cell, not an entry; a click there counts as inside
                                    // the menu.
                                    auto box = t.menu.screen.openMenuLayout().box;
                                    t.click(box.top, box.left);
                                  },
                                  true},
                    OpenCloseCase{"item_without_menu_does_not_open",
                                  [](auto& t) {
                                    // With the item's menu taken away, neither Enter nor a click
                                    // has anything to open.
                                    t.menu.item->menu(nullptr);
                                    t.keys({Key::Enter});
                                    t.clickItem();
                                  },
                                  false},
                    OpenCloseCase{"item_taken_out_of_the_bar_closes",
                                  [](auto& t) {
                                    t.keys({Key::Enter});
                                    // The item leaves the bar while its menu is open; after the
                                    // redraw it is put back, and the menu must still be closed.
                                    t.menu.items.clear();
                                    t.redraw();
                                    t.menu.items = {t.menu.item};
                                  },
                                  false}),
    testing_support::labelName);

// ---------------------------------------------------------------------------------------------

struct SelectionCase {
  const char* label;
  // A click opens the menu with nothing selected, while Enter selects the first titled entry.
  bool openWithMouse;
  std::vector<Key> keys;
  // Expected entry index, or -1 for no selection.
  int selected;
};

class Selection : public ScreenInput, public testing::WithParamInterface<SelectionCase> {};

// The cases show one separator between peaks and the slider and another between the slider and
// quit, so one Down reaches the slider and two reach quit.
TEST_P(Selection, MovesBetweenEntriesSkippingSeparators) {
  if (GetParam().openWithMouse) {
    clickItem();
  } else {
    keys({Key::Enter});
  }
  keys(GetParam().keys);
  EXPECT_EQ(menu.screen.selected(), GetParam().selected);
}

// Down on the last entry and Up on the first stay put rather than wrapping round; from no
// selection, Down goes to the first entry and Up to the last.
INSTANTIATE_TEST_SUITE_P(
    Keys, Selection,
    testing::Values(
        SelectionCase{"keyboard_opens_on_first", false, {}, StatusMenu::peaksEntry},
        SelectionCase{"down_skips_separator", false, {Key::Down}, StatusMenu::sliderEntry},
        SelectionCase{
            "down_twice_reaches_quit", false, {Key::Down, Key::Down}, StatusMenu::quitEntry},
        SelectionCase{"down_stops_at_last",
                      false,
                      {Key::Down, Key::Down, Key::Down, Key::Down},
                      StatusMenu::quitEntry},
        SelectionCase{"up_stops_at_first", false, {Key::Up}, StatusMenu::peaksEntry},
        SelectionCase{
            "up_skips_separator", false, {Key::Down, Key::Down, Key::Up}, StatusMenu::sliderEntry},
        SelectionCase{"mouse_opens_on_nothing", true, {}, -1},
        SelectionCase{"down_from_nothing_goes_to_first", true, {Key::Down}, StatusMenu::peaksEntry},
        SelectionCase{"up_from_nothing_goes_to_last", true, {Key::Up}, StatusMenu::quitEntry}),
    testing_support::labelName);

// ---------------------------------------------------------------------------------------------

struct SliderKeyCase {
  const char* label;
  // Set before the menu opens; setting the value directly raises no action, so the expected lists
  // hold only values the keys produced.
  std::int64_t start;
  // Whether a Down moves the selection from peaks onto the slider before the keys are sent.
  bool sliderSelected;
  std::vector<Key> keys;
  std::int64_t value;
  // Every value passed to the slider's action, in order; empty when no key changed the value.
  std::vector<std::int64_t> actions;
};

class SliderKeys : public ScreenInput, public testing::WithParamInterface<SliderKeyCase> {};

TEST_P(SliderKeys, MoveTheSliderAndRaiseItsActionOnEachChange) {
  menu.slider->intValue(GetParam().start);
  keys({Key::Enter});
  if (GetParam().sliderSelected) keys({Key::Down});
  keys(GetParam().keys);
  EXPECT_EQ(menu.slider->intValue(), GetParam().value);
  EXPECT_EQ(menu.slider->actions, GetParam().actions);
  EXPECT_TRUE(open()) << "moving the slider keeps the menu open";
}

// Arrows step by 100 and Home and End jump to 500 and 5000; a key that leaves the value unchanged
// raises no action, and Left from 550 stops at 500 and raises 500.
INSTANTIATE_TEST_SUITE_P(
    Keys, SliderKeys,
    testing::Values(
        SliderKeyCase{"right_adds_100", 1000, true, {Key::Right}, 1100, {1100}},
        SliderKeyCase{"left_takes_100", 1000, true, {Key::Left}, 900, {900}},
        SliderKeyCase{"each_press_raises_action",
                      1000,
                      true,
                      {Key::Right, Key::Right, Key::Left},
                      1100,
                      {1100, 1200, 1100}},
        SliderKeyCase{"home_goes_to_500", 1000, true, {Key::Home}, 500, {500}},
        SliderKeyCase{"end_goes_to_5000", 1000, true, {Key::End}, 5000, {5000}},
        SliderKeyCase{"right_at_maximum_changes_nothing", 5000, true, {Key::Right}, 5000, {}},
        SliderKeyCase{"home_at_minimum_changes_nothing", 500, true, {Key::Home}, 500, {}},
        SliderKeyCase{"left_near_minimum_stops_there", 550, true, {Key::Left}, 500, {500}},
        SliderKeyCase{
            "arrows_on_a_titled_entry_do_nothing", 1000, false, {Key::Right, Key::End}, 1000, {}}),
    testing_support::labelName);

// ---------------------------------------------------------------------------------------------

TEST_F(ScreenInput, EnterChoosesTheSelectedEntryAndClosesTheMenu) {
  // One fixture runs all cases, so action counts add up across iterations; each case compares
  // against the count it saw first.
  struct Case {
    const char* label;
    std::vector<Key> keys;
    testing_support::RecordingMenuItem* chosen;
  };
  for (const Case& each : {Case{"peak values", {}, menu.peaks.get()},
                           Case{"slider item", {Key::Down}, menu.sliderItem.get()},
                           Case{"quit", {Key::Down, Key::Down}, menu.quit.get()}}) {
    SCOPED_TRACE(each.label);
    int before = each.chosen->actions;
    // Enter opens the menu with peaks selected, so an empty move list chooses peaks.
    keys({Key::Enter});
    keys(each.keys);
    keys({Key::Enter});
    EXPECT_EQ(each.chosen->actions, before + 1);
    EXPECT_FALSE(open());
  }
  // Enter never lands on a separator, so neither separator's action ran in any case.
  EXPECT_EQ(menu.firstSeparator->actions + menu.secondSeparator->actions, 0);
}

TEST_F(ScreenInput, MenuIsClosedBeforeTheChosenActionRuns) {
  bool openDuringAction = true;
  // Runs inside the screen's key handling, so open() here shows the menu's state at the moment the
  // action is called.
  menu.quit->onAction = [&] {
    openDuringAction = open();
    // Quitting takes the item out of the status bar and redraws from inside the Action.
    menu.items.clear();
    redraw();
  };
  // Two Downs from peaks reach quit.
  keys({Key::Enter, Key::Down, Key::Down, Key::Enter});
  EXPECT_EQ(menu.quit->actions, 1);
  EXPECT_FALSE(openDuringAction);
  // Redrawing from inside the action, after the item has left the bar, must still draw no cell
  // past the canvas edges.
  EXPECT_EQ(canvas.cellsOutside(), 0);
}

TEST_F(ScreenInput, ClickChoosesATitledEntryOnlyWhenPressedAndReleasedOnIt) {
  clickItem();
  // View cell 3 on the quit row is a cell inside that entry, so the click chooses quit and closes
  // the menu.
  click(rowOf(StatusMenu::quitEntry), viewCol(3));
  EXPECT_EQ(menu.quit->actions, 1);
  EXPECT_FALSE(open());

  clickItem();
  // Press and release are sent separately so they can land on different entries.
  menu.screen.mouse({MouseEvent::Kind::Press, rowOf(StatusMenu::quitEntry), viewCol(3)});
  menu.screen.mouse({MouseEvent::Kind::Release, rowOf(StatusMenu::peaksEntry), viewCol(3)});
  EXPECT_EQ(menu.quit->actions, 1) << "released elsewhere: no choice";
  EXPECT_EQ(menu.peaks->actions, 0);
  EXPECT_TRUE(open());

  // Entry index 1 is a separator; a click on it neither chooses nor closes.
  click(rowOf(1), viewCol(3));
  EXPECT_TRUE(open()) << "a separator is not a choice";
  // View cell 13 is past the track (2..12) and before the label (15), yet still inside the
  // slider's view, which keeps the click from choosing the entry.
  click(rowOf(StatusMenu::sliderEntry), viewCol(13));
  EXPECT_EQ(menu.sliderItem->actions, 0) << "a view takes its own clicks";
  EXPECT_TRUE(open());
}

TEST_F(ScreenInput, ClickAndDragOnTheSliderSetItByCell) {
  clickItem();
  int row = rowOf(StatusMenu::sliderEntry);
  // Cell 2, the first of the track, maps to the minimum 500.
  menu.screen.mouse({MouseEvent::Kind::Press, row, viewCol(2)});
  EXPECT_EQ(menu.slider->intValue(), 500);
  // Cell 7 is five cells along the track; at 500 per cell that gives 500 + 5 × 500 = 3000.
  menu.screen.mouse({MouseEvent::Kind::Drag, row, viewCol(7)});
  EXPECT_EQ(menu.slider->intValue(), 3000);
  // A second drag on the same cell leaves 3000 and, as the action list shows, raises no second
  // action.
  menu.screen.mouse({MouseEvent::Kind::Drag, row, viewCol(7)});
  // Five rows down and far right: the drag still follows the column and stops at the track's last
  // cell, 5000.
  menu.screen.mouse({MouseEvent::Kind::Drag, row + 5, viewCol(40)});
  EXPECT_EQ(menu.slider->intValue(), 5000) << "a drag past the end stops there, off the row too";
  menu.screen.mouse({MouseEvent::Kind::Release, row + 5, viewCol(40)});
  // After the release, a move onto cell 3 would give 1000 if it still counted.
  menu.screen.mouse({MouseEvent::Kind::Drag, row, viewCol(3)});
  EXPECT_EQ(menu.slider->intValue(), 5000) << "moves after the release are not a drag";
  EXPECT_EQ(menu.slider->actions, (std::vector<std::int64_t>{500, 3000, 5000}));
  EXPECT_TRUE(open());
  // Pressing on the slider also selects its entry.
  EXPECT_EQ(menu.screen.selected(), StatusMenu::sliderEntry);
}

TEST_F(ScreenInput, ClickOnTheLabelLeavesTheSliderAlone) {
  clickItem();
  // View cell 16 is inside the label (15..22) and cell 0 is left of the track (2..12); neither
  // moves the value from the 1000 the menu starts with.
  click(rowOf(StatusMenu::sliderEntry), viewCol(16));
  click(rowOf(StatusMenu::sliderEntry), viewCol(0));
  EXPECT_EQ(menu.slider->intValue(), 1000);
  EXPECT_TRUE(menu.slider->actions.empty());
  EXPECT_TRUE(open());
}

// ---------------------------------------------------------------------------------------------

struct MessageCase {
  const char* label;
  std::function<void(ScreenInput&)> act;
  // Whether the box must be gone afterwards.
  bool dismissed;
};

class MessageBox : public ScreenInput, public testing::WithParamInterface<MessageCase> {};

// Input goes only to the box while it shows, so the menu stays closed and the slider untouched in
// every case.
TEST_P(MessageBox, TakesAllInputUntilDismissed) {
  menu.screen.showMessage("Please update to Mac OS X 10.7 (Lion)");
  // The box gets its layout from this draw; without it a click would have no button to hit.
  redraw();
  GetParam().act(*this);
  EXPECT_EQ(menu.screen.messageShown(), !GetParam().dismissed);
  EXPECT_FALSE(open()) << "the menu does not open behind the box";
  EXPECT_TRUE(menu.slider->actions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Input, MessageBox,
    testing::Values(MessageCase{"enter_dismisses", [](auto& t) { t.keys({Key::Enter}); }, true},
                    MessageCase{"escape_dismisses", [](auto& t) { t.keys({Key::Escape}); }, true},
                    MessageCase{"space_does_not",
                                [](auto& t) {
                                  // Neither Space nor F10 dismisses the box, and F10 does not open
                                  // the menu behind it.
                                  t.keys({Key::Space, Key::F10});
                                },
                                false},
                    MessageCase{"click_on_ok_dismisses",
                                [](auto& t) {
                                  // Laying out the same text at the same size gives the button
                                  // cells the screen drew; two cells past the opening bracket is
                                  // inside the button.
                                  auto layout = layoutMessage(
                                      screenSize, "Please update to Mac OS X 10.7 (Lion)");
                                  t.click(layout.buttonRow, layout.button.begin + 2);
                                },
                                true},
                    MessageCase{
                        "click_on_the_status_item_does_not",
                        [](auto& t) { t.click(0, t.menu.screen.barLayout().items[0].textCol); },
                        false}),
    testing_support::labelName);

// ---------------------------------------------------------------------------------------------

struct HighlightCase {
  const char* label;
  // Whether the item asks to be highlighted.
  bool highlightMode;
  bool open;
  // Expected: every cell of the item bold and not reversed.
  bool highlighted;
};

class ItemHighlight : public ScreenInput, public testing::WithParamInterface<HighlightCase> {};

// Only the open-and-asked case expects the highlight; the other three expect the item to keep the
// bar's reverse style.
TEST_P(ItemHighlight, ShowsOnlyWhileTheMenuIsOpenAndTheItemAsksForIt) {
  menu.item->HighlightMode(GetParam().highlightMode);
  if (GetParam().open) keys({Key::Enter});
  // Needed when the menu stays closed, since the highlight mode was set after SetUp's draw.
  redraw();
  const BarEntry item = menu.screen.barLayout().items[0];
  // Checks every cell of the item, padding included.
  for (int col = item.cells.begin; col < item.cells.end; ++col) {
    const Style& style = canvas.at(0, col).style;
    EXPECT_EQ(style.bold && !style.reverse, GetParam().highlighted) << "column " << col;
  }
  EXPECT_TRUE(canvas.at(0, 0).style.reverse) << "the rest of the bar keeps the bar's look";
}

INSTANTIATE_TEST_SUITE_P(Modes, ItemHighlight,
                         testing::Values(HighlightCase{"open_and_asked", true, true, true},
                                         HighlightCase{"open_not_asked", false, true, false},
                                         HighlightCase{"closed_and_asked", true, false, false},
                                         HighlightCase{"closed_not_asked", false, false, false}),
                         testing_support::labelName);

// ---------------------------------------------------------------------------------------------

TEST(ShortScreen, MenuScrollsToKeepTheSelectedEntryInSight) {
  StatusMenu menu;
  MemoryCanvas canvas(Size{6, 80});  // room for two entries between the bar and the error row
  menu.screen.draw(canvas);
  // Enter selects peaks; the two Downs then reach quit, the last entry.
  menu.screen.key(Key::Enter);
  for (int step = 0; step < 2; ++step) {
    menu.screen.key(Key::Down);
    // Drawing after each key lets the layout scroll along with the selection.
    menu.screen.draw(canvas);
  }
  MenuLayout layout = menu.screen.openMenuLayout();
  int row = layout.rowOf[StatusMenu::quitEntry];
  // Quit must have a row, because the menu scrolled to keep it in sight.
  ASSERT_GE(row, 0);
  EXPECT_NE(canvas.rowText(row).find("Quit"), std::string::npos) << canvas.rowText(row);
  EXPECT_EQ(layout.rowOf[StatusMenu::peaksEntry], -1) << "scrolled out of sight";
}

}  // namespace
