/*
 * Drives the application object's Open and Close handlers against an in-memory statistics source,
 * status bar, front end and settings file, and checks what each leaves behind. A complete Open is
 * checked widget by widget. Faults are then injected at each stage of Open through tripping
 * displays, sources, front ends or a clashing window, and expectLeftByOpenEndingIn states which
 * fields and widgets must exist for the stage Open ended in. Each failing case then runs Close,
 * which must save only if Open got past reading the settings, and must pause only if a status item
 * was made. Further groups cover unreadable settings, the GPU count probe over indices 0 to 3, the
 * failed system check, and Close on its own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "app/my_ns_slider_kit.h"
#include "app/pref.h"
#include "labelled_case.h"
#include "platform/framework/event_loop.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/front_end.h"
#include "platform/framework/window.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/kit/kit_display.h"
#include "platform/kit/ns_status_item_kit.h"
#include "platform/kit/small_kits.h"
#include "platform/kit/statistics_keys.h"
#include "platform/kit/statistics_source.h"
#include "sampler/window1.h"
#include "test_support.h"
#include "kelvarin_inspector.h"

// Reads what the application object keeps to itself.
namespace {

using testing_support::FailingFileCalls;
using testing_support::PrintTo;
using testing_support::Reading;
using testing_support::SavedSettings;
using testing_support::StoredSettings;

// The status title built from a default Reading; Open sets it once, and each tick adds another
// entry to frontEnd.statusTitles.
constexpr const char* FirstTitle = "Load:7%   Dec:N Enc:N  GPU/VRAM:300/800MHz  45C  12W  1200RPM";

// Copies every entry but the named one, so the first reading can be made to miss exactly one key;
// a key that is absent gives back the same entries.
fw::Dictionary withoutKey(const fw::Dictionary& statistics, const std::string& key) {
  fw::Dictionary result;
  for (const auto& [name, value] : statistics.entries()) {
    if (name != key) result.set(name, value);
  }
  return result;
}

// The refresh timer, or nothing while there is no hidden window of its class.
std::shared_ptr<fw::Timer> liveTimer() {
  // A window registered under Window1's class name that is not a Window1 casts to null here, so
  // the result is nothing rather than a wrong timer.
  auto window = std::dynamic_pointer_cast<Window1>(fw::Window::live(Window1::ClassName));
  return window != nullptr ? window->Timer1() : nullptr;
}

// True while the scheduler holds any deadline, i.e. some timer is scheduled; the deadline value
// itself is ignored.
bool anyTimerRuns() {
  fw::Timer::Clock::time_point deadline;
  return fw::timerScheduler().nextDeadline(deadline);
}

class OpenCloseTest : public testing_support::ApplicationTest {
 protected:
  // Every test starts from StoredSettings on disk, so a later match with StoredSettings shows that
  // no save replaced the file, and a match with SavedSettings shows that one did.
  void SetUp() override {
    ApplicationTest::SetUp();
    writeSettingsFile(StoredSettings);
  }

  const std::shared_ptr<NSMenuKit>& menu() const { return KelvarinInspector::m(*app); }
};

// ---- A complete Open ----

TEST_F(OpenCloseTest, CompleteOpenBuildsTheStatusItemMenuSliderAndTimer) {
  // Only index 0 answers, so the GPU count comes out as 1 and the first reading is taken from
  // index 0.
  source->set(0, Reading{}.dictionary());

  app->raiseOpen();

  ASSERT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  EXPECT_TRUE(frontEnd.messages.empty());
  EXPECT_EQ(app->gpu_count, 1);
  EXPECT_EQ(Pref::Settings, "kept");

  ASSERT_NE(app->s, nullptr);
  // The status bar must hold exactly one item, and it must be the one the application keeps.
  EXPECT_EQ(NSStatusBarKit::items(), std::vector<std::shared_ptr<NSStatusItemKit>>{app->s});
  EXPECT_TRUE(app->s->HighlightMode());
  EXPECT_EQ(app->s->Title(), FirstTitle);
  EXPECT_EQ(frontEnd.statusTitles, std::vector<std::string>{FirstTitle});

  // The peaks start out equal to the first reading's temperature and core clock, which are 45 and
  // 300 in the default Reading.
  EXPECT_EQ(app->maxTemp, 45);
  EXPECT_EQ(app->maxGPUCLK, 300);

  ASSERT_NE(menu(), nullptr);
  EXPECT_EQ(app->s->menu(), menu());
  EXPECT_EQ(menu()->title(), "");
  // One expected menu row; id is the action code that MyCocoamenuitem dispatches on, 2 for the
  // peak reset and 1 for Quit.
  struct Entry {
    std::shared_ptr<NSMenuItemKit> item;  // nothing: a separator no property holds
    std::string title;
    std::int64_t id;  // -1: not an action item
    std::shared_ptr<NSViewKit> view;
  };
  // Expected order: the peak values item, a separator, the slider item whose view is the slider
  // view, a separator, and Quit.
  const std::vector<Entry> entries = {
      {app->maxGPUvalues, "Max Temp: 45  Max CLK: 300", 2, nullptr},
      {nullptr, "", -1, nullptr},
      {KelvarinInspector::DisplayMenu(*app), "", 10, app->myview},
      {nullptr, "", -1, nullptr},
      {app->QuitMenu, "Quit", 1, nullptr},
  };
  ASSERT_EQ(menu()->items().size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const auto& item = menu()->items()[i];
    const Entry& expected = entries[i];
    auto action = std::dynamic_pointer_cast<MyCocoamenuitem>(item);
    // A negative id marks a separator, which must not be an action item.
    if (expected.id < 0) {
      EXPECT_TRUE(item->isSeparator());
      EXPECT_EQ(action, nullptr);
    } else {
      ASSERT_NE(expected.item, nullptr);
      EXPECT_EQ(item, expected.item);
      EXPECT_FALSE(item->isSeparator());
      ASSERT_NE(action, nullptr);
      EXPECT_EQ(action->ID, expected.id);
    }
    EXPECT_EQ(item->Title(), expected.title);
    EXPECT_EQ(item->keyEquivalent(), "");
    EXPECT_EQ(item->view(), expected.view);
  }

  ASSERT_NE(app->myview, nullptr);
  ASSERT_NE(app->myslider, nullptr);
  ASSERT_NE(app->mylabel, nullptr);
  // The slider view is 180 wide; the slider and the label are placed inside it at x 20 and x 120.
  EXPECT_EQ(app->myview->frame(), (NSRectKit{0, 0, 180, 20}));
  EXPECT_EQ(app->myslider->frame(), (NSRectKit{20, 0, 80, 20}));
  EXPECT_EQ(app->mylabel->frame(), (NSRectKit{120, 0, 140, 20}));
  EXPECT_EQ(app->myview->subviews(),
            (std::vector<std::shared_ptr<NSViewKit>>{app->myslider, app->mylabel}));
  // The slider spans 500 to 5000 ms and starts at 1000, which matches both the label text and the
  // timer period.
  EXPECT_EQ(app->myslider->minValue(), 500);
  EXPECT_EQ(app->myslider->maxValue(), 5000);
  EXPECT_EQ(app->myslider->intValue(), 1000);
  EXPECT_EQ(app->myslider->mylabel, app->mylabel);
  EXPECT_EQ(app->mylabel->text(), "1000 mS");
  EXPECT_FALSE(app->mylabel->isEditable());
  EXPECT_EQ(app->mylabel->backgroundColor(), NSColorKit::lightGrayColor());

  // The timer runs at the interval the label shows from the start.
  auto timer = liveTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->enabled());
  EXPECT_EQ(timer->period(), 1000);
  // The first title comes from Open itself; the first tick lands at exactly 1000 ms, so 999 ms
  // adds nothing and one more adds the second title.
  advance(std::chrono::milliseconds(999));
  EXPECT_EQ(frontEnd.statusTitles.size(), 1u);
  advance(std::chrono::milliseconds(1));
  EXPECT_EQ(frontEnd.statusTitles.size(), 2u);
}

struct PeakCase {
  const char* label;
  std::int64_t temperature;
  std::int64_t coreClock;
  const char* peakTitle;
};

class OpenPeaks : public OpenCloseTest, public testing::WithParamInterface<PeakCase> {};

// The peaks are copied from the first reading rather than raised from zero: a reading of -5 leaves
// maxTemp at -5, not at 0.
TEST_P(OpenPeaks, EqualTheFirstReadingWhateverItIs) {
  Reading reading;
  reading.temperature = GetParam().temperature;
  reading.coreClock = GetParam().coreClock;
  source->set(0, reading.dictionary());

  app->raiseOpen();

  EXPECT_EQ(app->maxTemp, GetParam().temperature);
  EXPECT_EQ(app->maxGPUCLK, GetParam().coreClock);
  ASSERT_NE(app->maxGPUvalues, nullptr);
  EXPECT_EQ(app->maxGPUvalues->Title(), GetParam().peakTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, OpenPeaks,
    testing::Values(PeakCase{"typical", 45, 300, "Max Temp: 45  Max CLK: 300"},
                    PeakCase{"zero", 0, 0, "Max Temp: 0  Max CLK: 0"},
                    PeakCase{"negative", -5, -1, "Max Temp: -5  Max CLK: -1"}),
    testing_support::labelName);

// ---- What an Open that ends early leaves ----

// The stages of Open, in the order it goes through them.
enum Stage : int {
  // Stages start at 1 and follow the order of Open, so stage >= X means that Open reached X; a
  // failure inside stage N leaves the work of every earlier stage plus whatever N had already
  // done.
  SystemCheck = 1,
  SliderView,
  StatusItem,
  GpuCount,
  FirstReading,
  Settings,
  StatusTitle,
  StatusMenu,
  RefreshTimer,
  Done,
};

// What a failure inside the given stage of Open leaves, as far as it does not depend on how it
// failed.
void expectLeftByOpenEndingIn(const Kelvarin& app, Stage stage) {
  SCOPED_TRACE("Open ended in stage " + std::to_string(stage));
  // The slider view is made at the start of SliderView, so it exists even when that stage fails.
  EXPECT_EQ(app.myview != nullptr, stage >= SliderView);
  EXPECT_EQ(app.s != nullptr, stage >= StatusItem);
  EXPECT_EQ(NSStatusBarKit::items().size(), stage >= StatusItem ? 1u : 0u);
  // Highlight mode is set inside StatusItem, so only a later stage guarantees it.
  if (stage >= GpuCount) {
    EXPECT_TRUE(app.s->HighlightMode());
  }
  if (stage <= StatusItem) {
    EXPECT_EQ(app.gpu_count, 0);
  }
  // Until FirstReading begins, every reading field keeps its zero or empty start.
  if (stage <= GpuCount) {
    EXPECT_EQ(app.gpuclk, 0);
    EXPECT_EQ(app.gputemp, 0);
    EXPECT_EQ(app.maxGPUCLK, 0);
    EXPECT_EQ(app.maxTemp, 0);
    EXPECT_EQ(app.Enc_load, "");
    EXPECT_EQ(app.dec_load, "");
  }
  // From Settings on, the first reading completed with the default Reading's values: 300, 45, and
  // "N" for both loads.
  if (stage >= Settings) {
    EXPECT_EQ(app.gpuclk, 300);
    EXPECT_EQ(app.gputemp, 45);
    EXPECT_EQ(app.maxGPUCLK, 300);
    EXPECT_EQ(app.maxTemp, 45);
    EXPECT_EQ(app.Enc_load, "N");
    EXPECT_EQ(app.dec_load, "N");
  }
  // Pref::Settings is filled only once the Settings stage finished, which means that StatusTitle
  // or a later stage was reached.
  EXPECT_EQ(Pref::Settings, stage >= StatusTitle ? "kept" : "");
  if (app.s != nullptr) {
    EXPECT_EQ(app.s->Title(), stage >= StatusMenu ? FirstTitle : "");
  }
  const auto& m = KelvarinInspector::m(app);
  // The menu object exists from StatusMenu on, but it is attached to the status item only at the
  // end of that stage, hence the later bound on the next check.
  EXPECT_EQ(m != nullptr, stage >= StatusMenu);
  if (app.s != nullptr) {
    EXPECT_EQ(app.s->menu() != nullptr, stage >= RefreshTimer);
  }
  if (stage >= RefreshTimer) {
    EXPECT_EQ(app.s->menu(), m);
    EXPECT_EQ(m->items().size(), 5u);
  }
  // A timer runs only after the whole of Open has finished.
  EXPECT_EQ(anyTimerRuns(), stage >= Done);
}

// What the first reading had written when it stopped.
struct WrittenValues {
  std::int64_t gpuclk;
  std::int64_t gputemp;
  std::int64_t maxGPUCLK;
  std::int64_t maxTemp;
  const char* Enc_load;
  const char* dec_load;
};

// The first reading writes core clock, temperature, both peaks, encoder load and decoder load in
// that order, so a missing key leaves everything before it written.
void expectFirstReading(const Kelvarin& app, const WrittenValues& expected) {
  EXPECT_EQ(app.gpuclk, expected.gpuclk);
  EXPECT_EQ(app.gputemp, expected.gputemp);
  EXPECT_EQ(app.maxGPUCLK, expected.maxGPUCLK);
  EXPECT_EQ(app.maxTemp, expected.maxTemp);
  EXPECT_EQ(app.Enc_load, expected.Enc_load);
  EXPECT_EQ(app.dec_load, expected.dec_load);
}

// A kit display that makes the n-th widget change after a chosen event raise, as a kit call that
// fails would.
class TrippingDisplay : public KitDisplay {
 public:
  // The event after which widget changes start to be counted.
  enum class After { Start, StatusItemAdded, StatusTitleSet };

  explicit TrippingDisplay(MemoryFrontEnd& shown) : shown_(shown) {}

  // Start counts from the very first change; the other modes wait for their event, which also
  // resets nothing but the counting flag.
  void arm(After after, int nthChange) {
    after_ = after;
    nth_ = nthChange;
    counting_ = after == After::Start;
  }

  // The change is forwarded before counting begins, so the front end records the added item even
  // though the next change raises.
  void statusItemAdded(NSStatusItemKit& item) override {
    shown_.statusItemAdded(item);
    if (after_ == After::StatusItemAdded) counting_ = true;
  }
  void statusItemRemoved(NSStatusItemKit& item) override { shown_.statusItemRemoved(item); }
  void statusTitleSet(NSStatusItemKit& item, const std::string& title) override {
    shown_.statusTitleSet(item, title);
    if (after_ == After::StatusTitleSet) counting_ = true;
  }
  void menuItemTitleSet(NSMenuItemKit& item, const std::string& title) override {
    shown_.menuItemTitleSet(item, title);
  }
  void widgetChanged() override {
    shown_.widgetChanged();
    // The n-th counted change raises after it has been forwarded, so the change is already applied
    // when Open sees the exception.
    if (counting_ && ++changes_ == nth_) throw fw::RuntimeException("the display went away");
  }

 private:
  MemoryFrontEnd& shown_;
  After after_ = After::Start;
  int nth_ = 0;
  int changes_ = 0;
  bool counting_ = false;
};

// A front-end whose message box cannot be shown.
class FailingMessageBox : public fw::FrontEnd {
 public:
  // Raising here makes the failed system check escape Open instead of ending it quietly;
  // reportError swallows reports so that none get recorded.
  void showMessage(const std::string&) override { throw fw::RuntimeException("no message box"); }
  void reportError(const std::string&) override {}
};

// Answers as the memory source does, except that asking one index raises.
class TrippingSource : public StatisticsSource {
 public:
  // Raises only for failingIndex; every other index is passed on to the wrapped memory source,
  // whose asked() log still records those calls.
  TrippingSource(std::shared_ptr<StatisticsSource> inner, std::int64_t failingIndex)
      : inner_(std::move(inner)), failingIndex_(failingIndex) {}
  std::shared_ptr<fw::Dictionary> statistics(std::int64_t index) override {
    if (index == failingIndex_) throw fw::RuntimeException("the driver went away");
    return inner_->statistics(index);
  }

 private:
  std::shared_ptr<StatisticsSource> inner_;
  std::int64_t failingIndex_;
};

enum class Fault {
  MessageBoxFails,
  LabelTextFails,
  HighlightModeFails,
  QueryOfIndex2Fails,
  CoreClockMissing,
  TemperatureMissing,
  CoreClockNotANumber,
  EncoderCounterMissing,
  DecoderCounterMissing,
  FanSpeedMissing,
  MenuFailsHalfWay,
  WindowOfAnotherClass,
};

struct StageCase {
  const char* label;
  Fault fault;
  Stage stage;
  const char* raised;  // the exception's class name
  std::function<void(const Kelvarin&)> alsoHolds;
};

class OpenFailure : public OpenCloseTest, public testing::WithParamInterface<StageCase> {
 protected:
  // Every case first gives index 0 the default Reading; the cases below then change it or install
  // a hook.
  void inject(Fault fault) {
    Reading reading;
    source->set(0, reading.dictionary());
    switch (fault) {
      case Fault::MessageBoxFails:
        // With popovers unavailable the system check fails, and the message box it then shows
        // raises.
        NSPopoverKit::setAvailable(false);
        fw::setFrontEnd(&failingMessageBox_);
        break;
      case Fault::LabelTextFails:
        // The first widget change raises; the case's checks show that the label already holds its
        // text at that point, and that the label is not yet linked or added.
        display_.arm(TrippingDisplay::After::Start, 1);
        kit::setDisplay(&display_);
        break;
      case Fault::HighlightModeFails:
        // The first change after the status item is added, which is setting highlight mode,
        // raises.
        display_.arm(TrippingDisplay::After::StatusItemAdded, 1);
        kit::setDisplay(&display_);
        break;
      case Fault::QueryOfIndex2Fails:
        // Indices 0 and 1 answer, so the count has reached 2 when asking index 2 raises.
        source->set(1, reading.dictionary());
        IORegistryKit::setSource(std::make_shared<TrippingSource>(source, 2));
        break;
      case Fault::CoreClockMissing:
        source->set(0, withoutKey(reading.dictionary(), keys::CoreClock));
        break;
      case Fault::TemperatureMissing:
        source->set(0, withoutKey(reading.dictionary(), keys::Temperature));
        break;
      case Fault::CoreClockNotANumber:
        // A string in place of a number raises TypeMismatchException rather than
        // KeyNotFoundException.
        source->at(0).set(keys::CoreClock, "fast");
        break;
      case Fault::EncoderCounterMissing:
        source->set(0, withoutKey(reading.dictionary(), keys::VceCommands));
        break;
      case Fault::DecoderCounterMissing:
        source->set(0, withoutKey(reading.dictionary(), keys::DecoderCommands));
        break;
      case Fault::FanSpeedMissing:
        source->set(0, withoutKey(reading.dictionary(), keys::FanSpeed));
        break;
      case Fault::MenuFailsHalfWay:
        // After the title: the peak-values item and a separator are appended, then the slider
        // item cannot be made.
        display_.arm(TrippingDisplay::After::StatusTitleSet, 5);
        kit::setDisplay(&display_);
        break;
      case Fault::WindowOfAnotherClass:
        // A plain fw::Window that takes Window1's class name makes the RefreshTimer stage meet a
        // window of the wrong type, which raises TypeMismatchException.
        impostor_ = std::make_shared<fw::Window>(Window1::ClassName);
        impostor_->construct();
        break;
    }
  }

  // Everything but what the failure left behind in the application object.
  void repair() {
    // Restores every hook so that Close and the clock run normally; the application object keeps
    // whatever the failure left.
    fw::setFrontEnd(&frontEnd);
    kit::setDisplay(&frontEnd);
    fw::setFileCalls(nullptr);
    IORegistryKit::setSource(source);
  }

 private:
  TrippingDisplay display_{frontEnd};
  FailingMessageBox failingMessageBox_;
  std::shared_ptr<fw::Window> impostor_;
};

TEST_P(OpenFailure, LeavesWhatWasMadeAndCloseSavesOnlyAfterTheSettingsWereRead) {
  const StageCase& c = GetParam();
  inject(c.fault);

  try {
    app->raiseOpen();
    // Reached only if Open returned normally, which every case here counts as a failure.
    ADD_FAILURE() << "Open did not raise";
  } catch (const fw::RuntimeException& error) {
    // Every fault derives from RuntimeException and is caught through it, so the class name is
    // what tells them apart.
    EXPECT_STREQ(error.className(), c.raised) << error.what();
  }
  repair();

  expectLeftByOpenEndingIn(*app, c.stage);
  if (c.alsoHolds) c.alsoHolds(*app);
  // Whatever title the status item has, it keeps: no tick runs.
  const std::size_t titles = frontEnd.statusTitles.size();
  // No timer was started, so ten seconds pass without a tick changing the title.
  advance(std::chrono::seconds(10));
  EXPECT_EQ(frontEnd.statusTitles.size(), titles);
  EXPECT_FALSE(fw::eventLoop().quitRequested());

  app->raiseClose();

  // Close saves only if the settings had been read, which is true from StatusTitle on; otherwise
  // the stored file would be replaced with unread values.
  EXPECT_EQ(settingsFileContents(), c.stage >= StatusTitle ? SavedSettings : StoredSettings);
  // The 0.2 s pause happens only when there was a status item to remove.
  EXPECT_EQ(pauses, c.stage >= StatusItem ? std::vector<double>{0.2} : std::vector<double>{});
  // Close lets go of the item whatever stage Open ended in.
  EXPECT_EQ(app->s, nullptr);
  EXPECT_TRUE(NSStatusBarKit::items().empty());
}

using enum Fault;

// For example, with no temperature the core clock is already written but nothing after it is,
// which gives {300, 0, 0, 0, "", ""}.
INSTANTIATE_TEST_SUITE_P(
    Stages, OpenFailure,
    testing::Values(
        StageCase{"system_check_message_box_fails", MessageBoxFails, SystemCheck,
                  "RuntimeException", nullptr},
        StageCase{"slider_view_label_text_fails", LabelTextFails, SliderView, "RuntimeException",
                  [](const Kelvarin& app) {
                    // The label got its text before the raise, but it was not yet linked to the
                    // slider or added to the view.
                    ASSERT_NE(app.myslider, nullptr);
                    ASSERT_NE(app.mylabel, nullptr);
                    EXPECT_EQ(app.mylabel->text(), "1000 mS");
                    EXPECT_EQ(app.myslider->mylabel, nullptr);
                    EXPECT_TRUE(app.myview->subviews().empty());
                  }},
        StageCase{"status_item_highlight_mode_fails", HighlightModeFails, StatusItem,
                  "RuntimeException", nullptr},
        StageCase{"gpu_count_query_of_index_2_fails", QueryOfIndex2Fails, GpuCount,
                  "RuntimeException", [](const Kelvarin& app) { EXPECT_EQ(app.gpu_count, 2); }},
        StageCase{"first_reading_no_core_clock", CoreClockMissing, FirstReading,
                  "KeyNotFoundException",
                  [](const Kelvarin& app) { expectFirstReading(app, {0, 0, 0, 0, "", ""}); }},
        StageCase{"first_reading_core_clock_not_a_number", CoreClockNotANumber, FirstReading,
                  "TypeMismatchException",
                  [](const Kelvarin& app) { expectFirstReading(app, {0, 0, 0, 0, "", ""}); }},
        StageCase{"first_reading_no_temperature", TemperatureMissing, FirstReading,
                  "KeyNotFoundException",
                  [](const Kelvarin& app) { expectFirstReading(app, {300, 0, 0, 0, "", ""}); }},
        StageCase{"first_reading_no_encoder_counter", EncoderCounterMissing, FirstReading,
                  "KeyNotFoundException",
                  [](const Kelvarin& app) { expectFirstReading(app, {300, 45, 300, 45, "", ""}); }},
        StageCase{"first_reading_no_decoder_counter", DecoderCounterMissing, FirstReading,
                  "KeyNotFoundException",
                  [](const Kelvarin& app) {
                    // The encoder load was written before the decoder key was found missing.
                    expectFirstReading(app, {300, 45, 300, 45, "N", ""});
                  }},
        StageCase{"status_title_no_fan_speed", FanSpeedMissing, StatusTitle, "KeyNotFoundException",
                  nullptr},
        StageCase{"status_menu_fails_half_way", MenuFailsHalfWay, StatusMenu, "RuntimeException",
                  [](const Kelvarin& app) {
                    // The peak item and one separator were appended before the slider item failed,
                    // and Quit was never made.
                    const auto& m = KelvarinInspector::m(app);
                    ASSERT_EQ(m->items().size(), 2u);
                    EXPECT_EQ(m->items()[0], app.maxGPUvalues);
                    EXPECT_TRUE(m->items()[1]->isSeparator());
                    EXPECT_EQ(app.QuitMenu, nullptr);
                  }},
        StageCase{"refresh_timer_hidden_window_of_another_class", WindowOfAnotherClass,
                  RefreshTimer, "TypeMismatchException", nullptr}),
    testing_support::labelName);

// ---- Settings that cannot be read ----

struct UnreadableSettingsCase {
  // Only one of the two causes is set in each case.
  const char* label;
  std::optional<FailingFileCalls::Call> failing;  // a file call that fails with EIO during Open
  bool withoutHome;                               // or neither XDG_CONFIG_HOME nor HOME during Open
  // The one report, given the settings file's path.
  std::function<std::string(const std::filesystem::path&)> report;
};

class OpenWithUnreadableSettings : public OpenCloseTest,
                                   public testing::WithParamInterface<UnreadableSettingsCase> {};

// The file holds a value nothing else reads: Open goes on to the end, the trouble is reported once,
// and the saves of the slider, Quit and the Close handler leave the file as it is, even once it
// could be reached again.
TEST_P(OpenWithUnreadableSettings, LetsOpenFinishAndNoSaveReplacesThem) {
  // The settings file holds a value that nothing else writes; any save would replace it with an
  // empty value.
  const UnreadableSettingsCase& c = GetParam();
  source->set(0, Reading{}.dictionary());
  std::optional<FailingFileCalls> calls;
  // The chosen file call fails with EIO, which gives the "Input/output error" text in the report.
  if (c.failing) calls.emplace(*c.failing, EIO);
  if (calls) fw::setFileCalls(&*calls);
  if (c.withoutHome) {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
  }
  app->raiseOpen();
  // The file becomes reachable again, so any later save could succeed; the checks below show that
  // none replaces the file.
  fw::setFileCalls(nullptr);
  ::setenv("XDG_CONFIG_HOME", preferencesFolder().c_str(), 1);

  // Exactly one report, and Open still finishes with its title, menu and timer.
  EXPECT_EQ(frontEnd.errors, std::vector<std::string>{c.report(settingsFile())});
  // Nothing was read, so the value stays empty instead of taking the file's.
  EXPECT_EQ(Pref::Settings, "");
  EXPECT_EQ(app->s->Title(), FirstTitle);
  EXPECT_EQ(app->s->menu(), menu());
  ASSERT_NE(liveTimer(), nullptr);
  EXPECT_TRUE(liveTimer()->enabled());
  advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(frontEnd.statusTitles.size(), 2u);

  // Moving the slider retimes the refresh from 1000 ms to 2000 ms.
  MemoryFrontEnd::moveSlider(*app->myslider, 2000);
  EXPECT_EQ(liveTimer()->period(), 2000);
  MemoryFrontEnd::choose(*app->QuitMenu);
  EXPECT_TRUE(fw::eventLoop().quitRequested());
  app->raiseClose();

  // The slider, Quit and Close all saved nothing, so the file keeps its stored contents.
  EXPECT_EQ(settingsFileContents(), StoredSettings);
  EXPECT_EQ(app->s, nullptr);
  EXPECT_EQ(frontEnd.errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenWithUnreadableSettings,
    testing::Values(
        UnreadableSettingsCase{"settings_file_read_fails", FailingFileCalls::Call::Read, false,
                               [](const std::filesystem::path& file) {
                                 return "cannot read the settings file " + file.string() +
                                        ": Input/output error; it is left as it is";
                               }},
        UnreadableSettingsCase{"no_preferences_folder", std::nullopt, true,
                               [](const std::filesystem::path&) -> std::string {
                                 return "cannot use the settings folder: neither XDG_CONFIG_HOME "
                                        "nor HOME is an absolute path; the settings file is left "
                                        "as it is";
                               }}),
    testing_support::labelName);

// ---- The GPU count ----

struct GpuCase {
  // answering lists the indices with a dictionary; queried is always count - 1; completes says
  // whether that index answers.
  const char* label;
  std::vector<std::int64_t> answering;
  std::int64_t count;
  std::int64_t queried;
  bool completes;
};

class OpenGpuCount : public OpenCloseTest, public testing::WithParamInterface<GpuCase> {};

// The probe asks indices 0 to 3 even past a gap, counts the answers, then reads index count - 1.
// For example, answers at 0 and 2 give a count of 2, so index 1 is read, and it has no dictionary.
TEST_P(OpenGpuCount, AsksAllFourIndicesThenReadsIndexCountMinusOne) {
  const GpuCase& c = GetParam();
  for (std::int64_t index : c.answering) {
    Reading reading;
    // A core clock of 100 + index shows which index was read, e.g. 103 for index 3.
    reading.coreClock = 100 + index;
    source->set(index, reading.dictionary());
  }

  bool raised = false;
  try {
    app->raiseOpen();
  } catch (const fw::NilObjectException& error) {
    raised = true;
    // The NilObjectException names the index that gave nothing, e.g. "index -1" when no index
    // answered.
    const std::string named = "index " + std::to_string(c.queried);
    EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
  }

  // All four probes come first, then the single read of index count - 1.
  EXPECT_EQ(source->asked(), (std::vector<std::int64_t>{0, 1, 2, 3, c.queried}));
  EXPECT_EQ(app->gpu_count, c.count);
  EXPECT_EQ(raised, !c.completes);
  if (c.completes) {
    EXPECT_EQ(app->gpuclk, 100 + c.queried);
    EXPECT_EQ(app->maxGPUCLK, 100 + c.queried);
    EXPECT_TRUE(anyTimerRuns());
  } else {
    // Nothing of the first reading is written: no dictionary came.
    expectLeftByOpenEndingIn(*app, FirstReading);
    expectFirstReading(*app, {0, 0, 0, 0, "", ""});
    app->raiseClose();
    EXPECT_EQ(settingsFileContents(), StoredSettings);
    EXPECT_EQ(pauses, std::vector<double>{0.2});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OpenGpuCount,
    testing::Values(GpuCase{"at_0_and_1_read_index_1", {0, 1}, 2, 1, true},
                    GpuCase{"at_0_to_3_read_index_3", {0, 1, 2, 3}, 4, 3, true},
                    GpuCase{"at_0_alone_read_index_0", {0}, 1, 0, true},
                    GpuCase{"at_0_and_2_ask_index_1_and_get_nothing", {0, 2}, 2, 1, false},
                    GpuCase{"at_3_alone_asks_index_0_and_gets_nothing", {3}, 1, 0, false},
                    GpuCase{"none_asks_index_minus_1", {}, 0, -1, false}),
    testing_support::labelName);

// ---- The 10.7 check ----

TEST_F(OpenCloseTest, FailedSystemCheckShowsTheMessageAndLeavesTheProgramRunningWithNothing) {
  // Unlike the MessageBoxFails case, the message box works here, so Open shows the message and
  // returns without raising.
  source->set(0, Reading{}.dictionary());
  NSPopoverKit::setAvailable(false);

  app->raiseOpen();

  EXPECT_EQ(frontEnd.messages, std::vector<std::string>{"Please update to Mac OS X 10.7 (Lion)"});
  EXPECT_TRUE(frontEnd.errors.empty());
  expectLeftByOpenEndingIn(*app, SystemCheck);
  EXPECT_EQ(fw::Window::live(Window1::ClassName), nullptr);
  // Open stopped before the GPU probe, so no index was asked.
  EXPECT_TRUE(source->asked().empty());
  EXPECT_FALSE(fw::eventLoop().quitRequested());

  // With no status item and no settings read, Close neither saves nor pauses.
  app->raiseClose();

  EXPECT_EQ(settingsFileContents(), StoredSettings);
  EXPECT_TRUE(pauses.empty());
  EXPECT_FALSE(fw::eventLoop().quitRequested());
}

// ---- Close ----

TEST_F(OpenCloseTest, CloseAfterCompleteOpenSavesClosesPausesAndLetsGoOfTheItem) {
  source->set(0, Reading{}.dictionary());
  app->raiseOpen();
  ASSERT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  const auto item = app->s;
  const auto m = menu();
  // The stale contents make the save visible: only a save during Close turns them into
  // SavedSettings.
  writeSettingsFile("stale\n");
  // What holds at the pause: saved, out of the status bar, still held.
  struct AtPause {
    double seconds;
    std::string file;
    bool inStatusBar;
    bool held;
  };
  std::vector<AtPause> atPauses;
  // Records the state at the moment of the pause, which shows the order: the save, then removal
  // from the status bar, then the pause, and only after that the item is let go.
  DelayKit::setSleeper([&](double seconds) {
    atPauses.push_back({seconds, settingsFileContents(), item->inStatusBar(), app->s != nullptr});
  });

  app->raiseClose();

  ASSERT_EQ(atPauses.size(), 1u);
  EXPECT_DOUBLE_EQ(atPauses[0].seconds, 0.2);
  EXPECT_EQ(atPauses[0].file, SavedSettings);
  EXPECT_FALSE(atPauses[0].inStatusBar);
  EXPECT_TRUE(atPauses[0].held);
  EXPECT_EQ(app->s, nullptr);
  // The item is removed from the status bar exactly once.
  EXPECT_EQ(frontEnd.statusItemsRemoved, 1);
  EXPECT_EQ(settingsFileContents(), SavedSettings);
  // The menu, the view and the timer stay as they were.
  EXPECT_EQ(menu(), m);
  EXPECT_EQ(item->menu(), m);
  EXPECT_EQ(m->items().size(), 5u);
  EXPECT_EQ(app->myview->subviews().size(), 2u);
  ASSERT_NE(liveTimer(), nullptr);
  EXPECT_TRUE(liveTimer()->enabled());
  EXPECT_EQ(liveTimer()->period(), 1000);
}

TEST_F(OpenCloseTest, CloseAfterAFirstStartCreatesTheSettingsFile) {
  // With no file present, Close still creates one holding the empty value that the read left.
  std::filesystem::remove(settingsFile());
  source->set(0, Reading{}.dictionary());
  app->raiseOpen();

  app->raiseClose();

  EXPECT_EQ(settingsFileContents(), "Settings=\n");
  EXPECT_EQ(app->s, nullptr);
}

// Rename failing makes the save raise IOException out of Close before the item is removed and
// before the pause, and the stored file stays as it was.
TEST_F(OpenCloseTest, CloseWhoseSaveRaisesLeavesTheItemInTheStatusBar) {
  source->set(0, Reading{}.dictionary());
  app->raiseOpen();
  FailingFileCalls renameFails(FailingFileCalls::Call::Rename, EIO);
  fw::setFileCalls(&renameFails);

  EXPECT_THROW(app->raiseClose(), fw::IOException);

  fw::setFileCalls(nullptr);
  ASSERT_NE(app->s, nullptr);
  EXPECT_TRUE(app->s->inStatusBar());
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(settingsFileContents(), StoredSettings);
}

}  // namespace
