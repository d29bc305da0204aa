// The real binary on a terminal, inside a private tmux server: what a person sees on the screen,
// what keys and clicks do, and that the terminal is given back as it was however the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_gpu_tree.h"
#include "labelled_case.h"
#include "process_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeGpuTree;
using testing_support::PrintTo;
using testing_support::screenShows;
using testing_support::screenText;
using testing_support::TemporaryFolder;
using testing_support::TmuxServer;

const std::string discreteTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";

// Cells before a byte offset of a captured row (box-drawing characters take several bytes).
int cellColumn(const std::string& row, std::size_t byteOffset) {
  int cells = 0;
  for (std::size_t i = 0; i < byteOffset && i < row.size(); ++i) {
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++cells;
  }
  return cells;
}

int cellCount(const std::string& row) { return cellColumn(row, row.size()); }

bool endsWith(const std::string& text, const std::string& end) { return text.ends_with(end); }

// How the pane's shell starts the program: the terminal type it is given and redirections.
struct Start {
  std::string term = "\"$TERM\"";
  std::string redirections;
};

// One run of the binary in a tmux pane, started by a small shell script that records its exit
// status and the terminal's settings once it has ended.
class TerminalRun {
 public:
  explicit TerminalRun(bool withGpu, int cols = 90, int rows = 24, const Start& start = {}) {
    if (withGpu) tree.addDiscreteCard(0, "0000:03:00.0");
    fs::create_directories(home());
    fs::path script = scratch.path() / "run.sh";
    std::string program = "env -i TERM=" + start.term;
    for (const std::string& variable : testing_support::programEnvironment(tree.root(), home())) {
      program += " " + testing_support::shellQuoted(variable);
    }
    program += " " + testing_support::shellQuoted(KELVARIN_BINARY) + " " + start.redirections;
    auto file = [&](const char* name) {
      return testing_support::shellQuoted((scratch.path() / name).string());
    };
    testing_support::writeWholeFile(
        script,
        // Ctrl-C and Ctrl-\\ are for the program; the shell stays to report how it ended, and a
        // core dump is not wanted.
        "trap : INT QUIT\nulimit -c 0\n" + program + "\n" + "echo $? > " + file("status.tmp") +
            " && mv " + file("status.tmp") + " " + file("status") + "\n" + "stty -a > " +
            file("stty.tmp") + " && mv " + file("stty.tmp") + " " + file("stty") + "\n" +
            // The pane stays alive, as a shell would, so the terminal can be read as left.
            "read -r unused\n");
    tmux.emplace(scratch.path(), cols, rows,
                 "exec /bin/sh " + testing_support::shellQuoted(script.string()));
  }

  fs::path home() const { return scratch.path() / "home"; }

  // The program's pid, once the pane's shell has started it; -1 if it never shows.
  pid_t programPid() const {
    pid_t found = -1;
    pid_t shell = std::stoi(tmux->paneFormat("pane_pid"));
    testing_support::waitUntil([&] {
      for (pid_t child : testing_support::childrenOf(shell)) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (comm >> name && name == "kelvarin") found = child;
      }
      return found > 0;
    });
    return found;
  }

  // The program's exit status as the shell saw it, once it has ended.
  std::optional<int> exitStatus() const {
    fs::path status = scratch.path() / "status";
    if (!testing_support::waitUntil([&] { return fs::exists(status); })) return std::nullopt;
    return std::stoi(testing_support::readWholeFile(status));
  }

  std::string terminalSettingsAfter() const {
    fs::path stty = scratch.path() / "stty";
    testing_support::waitUntil([&] { return fs::exists(stty); });
    return " " + testing_support::readWholeFile(stty) + " ";
  }

  // Waits for row 0 to end with the title.
  std::vector<std::string> waitForTitle(const std::string& title) const {
    return tmux->waitForScreen(
        [&](const auto& screen) { return !screen.empty() && endsWith(screen[0], title); });
  }

  // Waits for the title, types keysFirst and then Enter, and waits for the open menu; the screen
  // as last seen.
  std::vector<std::string> openMenu(std::vector<std::string> keysFirst = {}) const {
    waitForTitle(discreteTitle);
    keysFirst.push_back("Enter");
    tmux->sendKeys(keysFirst);
    return waitFor({"Quit"});
  }

  std::vector<std::string> waitFor(const std::vector<std::string>& texts) const {
    return tmux->waitForScreen([&](const auto& screen) {
      for (const std::string& text : texts) {
        if (!screenShows(screen, text)) return false;
      }
      return true;
    });
  }

  // Mouse reports in the terminal's own (xterm X10) encoding: button byte, column, row, 1-based.
  void mouse(int button, int row, int col) const {
    tmux->sendBytes(std::string("\033[M") + static_cast<char>(32 + button) +
                    static_cast<char>(33 + col) + static_cast<char>(33 + row));
  }
  void press(int row, int col) const { mouse(0, row, col); }
  void dragTo(int row, int col) const { mouse(32, row, col); }
  void release(int row, int col) const { mouse(3, row, col); }

  TemporaryFolder scratch{"kelvarin-terminal"};
  FakeGpuTree tree;
  // Last, so it goes first: the server and the program in it end before their files do.
  std::optional<TmuxServer> tmux;
};

// The terminal as the shell had it: main screen, no mouse reports, cursor shown, keys in their
// normal mode, line editing and echo back on.
void expectTerminalRestored(const TerminalRun& run) {
  EXPECT_EQ(run.tmux->paneFormat("alternate_on"), "0") << "still on the alternate screen";
  EXPECT_EQ(run.tmux->paneFormat("mouse_any_flag"), "0") << "mouse reports still on";
  EXPECT_EQ(run.tmux->paneFormat("cursor_flag"), "1") << "cursor still hidden";
  EXPECT_EQ(run.tmux->paneFormat("keypad_cursor_flag"), "0")
      << "cursor keys still in application mode";
  std::string settings = run.terminalSettingsAfter();
  EXPECT_NE(settings.find(" icanon "), std::string::npos) << settings;
  EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
  EXPECT_NE(settings.find(" ixon "), std::string::npos)
      << "flow control not given back" << settings;
}

TEST(TerminalMode, ShowsTheTitleAndTheMenuMovesTheSliderResetsThePeaksAndQuits) {
  TerminalRun run(true);
  auto screen = run.waitForTitle(discreteTitle);
  ASSERT_TRUE(endsWith(screen.at(0), discreteTitle)) << screenText(screen);
  EXPECT_EQ(run.tmux->paneFormat("alternate_on"), "1");

  run.tmux->sendKeys({"Enter"});
  screen = run.waitFor({"Max Temp: 45  Max CLK: 2100", "1000 mS", "Quit"});
  ASSERT_TRUE(screenShows(screen, "Quit") && screenShows(screen, "1000 mS")) << screenText(screen);
  EXPECT_TRUE(screenShows(screen, "Max Temp: 45  Max CLK: 2100")) << screenText(screen);

  run.tmux->sendKeys({"Down", "Right"});
  screen = run.waitFor({"1100 mS"});
  EXPECT_TRUE(screenShows(screen, "1100 mS")) << screenText(screen);

  // Lower figures leave the peaks where they were...
  run.tree.card(0).setEdgeTemperature(40'000).setCoreClockHz(1'500'000'000);
  screen = run.tmux->waitForScreen([](const auto& rows) {
    return !rows.empty() && rows[0].find("GPU/VRAM:1500/1000MHz  40C") != std::string::npos;
  });
  ASSERT_NE(screen.at(0).find("GPU/VRAM:1500/1000MHz  40C"), std::string::npos)
      << screenText(screen);
  EXPECT_TRUE(screenShows(screen, "Max Temp: 45  Max CLK: 2100")) << screenText(screen);

  // ...until the peak item is chosen: the next reading becomes the new peak.
  run.tmux->sendKeys({"Up", "Enter"});
  screen = run.tmux->waitForScreen([](const auto& rows) { return !screenShows(rows, "Quit"); });
  EXPECT_FALSE(screenShows(screen, "Quit")) << "choosing closes the menu\n" << screenText(screen);
  run.tmux->sendKeys({"Enter"});
  screen = run.waitFor({"Max Temp: 40  Max CLK: 1500"});
  EXPECT_TRUE(screenShows(screen, "Max Temp: 40  Max CLK: 1500")) << screenText(screen);
  EXPECT_TRUE(screenShows(screen, "1100 mS")) << "the slider keeps its value\n"
                                              << screenText(screen);

  run.tmux->sendKeys({"Down", "Down", "Enter"});
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value()) << "still running after Quit\n" << screenText(run.tmux->screen());
  EXPECT_EQ(*status, 0);
  expectTerminalRestored(run);
}

// A way to end the program from outside, with the menu open.
struct QuitCase {
  const char* label;
  int signal;        // sent to the program; 0 when typed instead
  const char* keys;  // typed into the terminal
};

class TerminalModeQuits : public testing::TestWithParam<QuitCase> {};

TEST_P(TerminalModeQuits, WithStatusZeroAndTheTerminalRestored) {
  TerminalRun run(true);
  auto screen = run.openMenu();
  ASSERT_TRUE(screenShows(screen, "Quit")) << screenText(screen);

  if (GetParam().signal != 0) {
    pid_t program = run.programPid();
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(program, GetParam().signal), 0);
  } else {
    run.tmux->sendKeys({GetParam().keys});
  }
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value()) << "still running\n" << screenText(run.tmux->screen());
  EXPECT_EQ(*status, 0);
  expectTerminalRestored(run);
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalModeQuits,
                         testing::Values(QuitCase{"sigterm", SIGTERM, ""},
                                         QuitCase{"sighup", SIGHUP, ""},
                                         QuitCase{"ctrl_c", 0, "C-c"}),
                         testing_support::labelName);

TEST(TerminalMode, MouseOpensTheMenuAndClickAndDragSetTheSlider) {
  TerminalRun run(true);
  auto screen = run.waitForTitle(discreteTitle);
  ASSERT_TRUE(endsWith(screen.at(0), discreteTitle)) << screenText(screen);
  int titleCol = cellColumn(screen[0], screen[0].find(discreteTitle));

  run.press(0, titleCol + 3);
  run.release(0, titleCol + 3);
  screen = run.waitFor({"1000 mS", "Quit"});
  ASSERT_TRUE(screenShows(screen, "1000 mS")) << screenText(screen);

  int sliderRow = -1;
  int labelCol = -1;
  for (std::size_t row = 0; row < screen.size(); ++row) {
    std::size_t found = screen[row].find("1000 mS");
    if (found == std::string::npos) continue;
    sliderRow = static_cast<int>(row);
    labelCol = cellColumn(screen[row], found);
  }
  // The label starts 15 cells into the view; the slider takes the view's cells 2 to 11.
  const int firstSliderCell = labelCol - 13;
  const int lastSliderCell = labelCol - 4;

  run.press(sliderRow, firstSliderCell);
  screen = run.waitFor({"500 mS"});
  EXPECT_TRUE(screenShows(screen, " 500 mS")) << screenText(screen);
  run.dragTo(sliderRow, lastSliderCell);
  screen = run.waitFor({"5000 mS"});
  EXPECT_TRUE(screenShows(screen, "5000 mS")) << "dragging follows the slider\n"
                                              << screenText(screen);
  run.release(sliderRow, lastSliderCell);

  // A click outside closes the menu, leaving the program running.
  run.press(20, 2);
  run.release(20, 2);
  screen = run.tmux->waitForScreen([](const auto& rows) { return !screenShows(rows, "Quit"); });
  EXPECT_FALSE(screenShows(screen, "Quit")) << screenText(screen);
  EXPECT_FALSE(std::ifstream((run.scratch.path() / "status").string()).good())
      << "the program ended";
}

TEST(TerminalMode, ResizeRedrawsWithTheTitleAtTheNewRightEdge) {
  TerminalRun run(true);
  auto screen = run.waitForTitle(discreteTitle);
  ASSERT_TRUE(endsWith(screen.at(0), discreteTitle)) << screenText(screen);
  run.tmux->sendKeys({"Enter"});
  run.waitFor({"Quit"});

  for (int cols : {75, 110}) {
    SCOPED_TRACE(cols);
    run.tmux->tmux({"resize-window", "-t", "main", "-x", std::to_string(cols), "-y", "20"});
    // One cell of padding is left of the right edge.
    screen = run.tmux->waitForScreen([&](const auto& rows) {
      return !rows.empty() && endsWith(rows[0], discreteTitle) && cellCount(rows[0]) == cols - 1 &&
             screenShows(rows, "Quit");
    });
    ASSERT_FALSE(screen.empty());
    EXPECT_TRUE(endsWith(screen[0], discreteTitle)) << screenText(screen);
    EXPECT_EQ(cellCount(screen[0]), cols - 1) << screenText(screen);
    EXPECT_TRUE(screenShows(screen, "Quit")) << "the open menu is drawn again\n"
                                             << screenText(screen);
  }
}

TEST(TerminalMode, WithoutAGpuTheErrorShowsOnTheBottomRowAndStaysReadableAfterwards) {
  TerminalRun run(false);
  const std::string report = "no GPU statistics are available for accelerator index -1";
  const std::string reason = "(Kelvarin reads AMD GPUs that use the amdgpu driver)";
  // The report wraps onto the bottom rows at word boundaries; read back, they are one line again.
  auto bottomRows = [](const std::vector<std::string>& rows) {
    std::string joined;
    for (std::size_t row = rows.size() > 3 ? rows.size() - 3 : 0; row < rows.size(); ++row) {
      std::string text = rows[row];
      text.erase(text.find_last_not_of(' ') + 1);
      if (!joined.empty() && !text.empty()) joined += ' ';
      joined += text;
    }
    return joined;
  };
  auto screen = run.tmux->waitForScreen([&](const auto& rows) {
    return !rows.empty() && rows.back().find("driver)") != std::string::npos;
  });
  ASSERT_FALSE(screen.empty());
  const std::string shown = bottomRows(screen);
  EXPECT_NE(shown.find(report), std::string::npos) << screenText(screen);
  EXPECT_NE(shown.find(reason), std::string::npos) << "the reason is not cut off\n"
                                                    << screenText(screen);
  EXPECT_EQ(screen.size(), 24u) << "the report ends on the bottom row";

  pid_t program = run.programPid();
  ASSERT_GT(program, 0);
  EXPECT_TRUE(testing_support::waitUntil([&] { return testing_support::blockedInPoll(program); }));
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  expectTerminalRestored(run);
  EXPECT_TRUE(screenShows(run.tmux->screen(), report)) << "the last report is left in the shell";
  EXPECT_FALSE(fs::exists(testing_support::settingsFileIn(run.home())))
      << "nothing to save before reading";
}

// Ctrl-\ ends the program at once, with a core dump by default; the terminal is given back first.
TEST(TerminalMode, CtrlBackslashLeavesTheTerminalRestored) {
  TerminalRun run(true);
  auto screen = run.openMenu();
  ASSERT_TRUE(screenShows(screen, "Quit")) << screenText(screen);
  ASSERT_EQ(run.tmux->paneFormat("alternate_on"), "1");

  run.tmux->sendKeys({"C-\\"});
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value()) << "still running after Ctrl-\\";
  EXPECT_EQ(*status, 128 + SIGQUIT);
  expectTerminalRestored(run);
}

// Ctrl-S would stop the terminal's output, and with it every redraw.
TEST(TerminalMode, CtrlSDoesNotFreezeTheScreen) {
  TerminalRun run(true);
  auto screen = run.openMenu({"C-s"});
  EXPECT_TRUE(screenShows(screen, "Quit")) << "the menu never showed\n" << screenText(screen);
  run.tmux->sendKeys({"C-q", "C-c"});
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  expectTerminalRestored(run);
}

// A terminal that cannot place its cursor would show a blank screen: it gets the titles as lines.
TEST(TerminalMode, ADumbTerminalShowsTheTitlesAsLines) {
  TerminalRun run(true, 100, 24, Start{.term = "dumb", .redirections = ""});
  auto screen = run.tmux->waitForScreen(
      [](const auto& rows) { return std::count(rows.begin(), rows.end(), discreteTitle) >= 2; });
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen[0],
            "cannot use the terminal (the terminal type \"dumb\" cannot be used); writing lines "
            "instead");
  EXPECT_GE(std::count(screen.begin(), screen.end(), discreteTitle), 2) << screenText(screen);
  EXPECT_EQ(run.tmux->paneFormat("alternate_on"), "0");

  run.tmux->sendKeys({"C-c"});
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value()) << "Ctrl-C did not quit";
  EXPECT_EQ(*status, 0);
}

// Standard input that cannot be read (opened write-only) must not be watched for ever: a key
// pressed would make every wait return at once. Keys come from the terminal instead.
TEST(TerminalMode, StandardInputOpenedWriteOnlyDoesNotSpinOnAKeyPress) {
  TerminalRun run(true, 90, 24, Start{.redirections = "0>/dev/tty"});
  auto screen = run.waitForTitle(discreteTitle);
  ASSERT_TRUE(endsWith(screen.at(0), discreteTitle)) << screenText(screen);
  pid_t program = run.programPid();
  ASSERT_GT(program, 0);

  long before = testing_support::processorTicks(program);
  run.tmux->sendKeys({"x"});
  // A bounded window of processor time, not of how fast anything answers.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long used = testing_support::processorTicks(program) - before;
  RecordProperty("processor_ticks_in_one_second", std::to_string(used));
  EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 4) << "ticks of processor time in one second";

  run.tmux->sendKeys({"Enter"});
  screen = run.waitFor({"Quit"});
  EXPECT_TRUE(screenShows(screen, "Quit")) << "keys do not reach it\n" << screenText(screen);
  run.tmux->sendKeys({"C-c"});
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  expectTerminalRestored(run);
}

// A terminal narrower than the title: once it was cut at the edge with no mark, so a half-width
// split ended "35W  1", as if the fan turned at 1 RPM. The title loses whole figures and shows a
// mark where it was cut; with room, it shows whole.
struct NarrowCase {
  const char* label;
  int cols;
  std::string rowEnd;
};

class TerminalModeNarrow : public testing::TestWithParam<NarrowCase> {};

TEST_P(TerminalModeNarrow, CutsTheTitleBetweenTwoFiguresWithAMark) {
  TerminalRun run(true, GetParam().cols);
  auto screen = run.tmux->waitForScreen(
      [&](const auto& rows) { return !rows.empty() && endsWith(rows[0], GetParam().rowEnd); });
  ASSERT_FALSE(screen.empty());
  EXPECT_TRUE(endsWith(screen[0], GetParam().rowEnd)) << screenText(screen);
  EXPECT_EQ(cellCount(screen[0]), GetParam().cols - 1)
      << "the item ends one cell from the right edge\n"
      << screenText(screen);
  run.tmux->sendKeys({"C-c"});
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, TerminalModeNarrow,
    testing::Values(NarrowCase{"room_for_all", 90, discreteTitle},
                    NarrowCase{"half_width_split", 64,
                               "GPU/VRAM:2100/1000MHz  45C  35W \u2026"},
                    NarrowCase{"fifty_columns", 50, "Load:7%   Dec:N Enc:N \u2026"}),
    testing_support::labelName);

// An error that has passed no longer holds: once the card came back and the error rows cleared,
// quitting still wrote the old error to the shell.
TEST(TerminalMode, AnErrorThatHasPassedIsNotWrittenAtExit) {
  TerminalRun run(true);
  run.waitForTitle(discreteTitle);
  const fs::path card = run.tree.root() / "sys/class/drm/card0";
  const fs::path unplugged = run.scratch.path() / "unplugged-card0";
  fs::rename(card, unplugged);
  auto screen = run.waitFor({"accelerator"});
  ASSERT_TRUE(screenShows(screen, "accelerator")) << "no error rows\n" << screenText(screen);

  fs::rename(unplugged, card);
  screen = run.tmux->waitForScreen(
      [](const auto& rows) { return !screenShows(rows, "accelerator"); });
  ASSERT_FALSE(screenShows(screen, "accelerator")) << "the error rows stay\n" << screenText(screen);
  run.tmux->sendKeys({"C-c"});
  auto status = run.exitStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  expectTerminalRestored(run);
  screen = run.tmux->screen();
  EXPECT_FALSE(screenShows(screen, "accelerator")) << "the passed error was written at exit\n"
                                                   << screenText(screen);
}

}  // namespace
