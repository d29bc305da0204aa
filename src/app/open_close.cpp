/*
 * Sets up the status item when the event loop starts and takes it down when it ends. Event_Open
 * builds the slider view, counts accelerators, takes a first reading that seeds the peaks, loads
 * the settings, sets the title, fills the menu and starts Window1's Timer1 at the slider's
 * interval. Event_Close saves the settings and closes the item.
 */
#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "app/my_ns_slider_kit.h"
#include "app/pref.h"
#include "app/reading.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/front_end.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/kit/small_kits.h"
#include "sampler/window1.h"

namespace {

// A status-menu entry, constructed untitled first and then given its kind.
template <class Item>
std::shared_ptr<Item> newMenuEntry() {
  return std::make_shared<Item>("", "");
}

}  // namespace

void Kelvarin::Event_Open() {
  // On this early return s stays null, so Close only calls the save.
  if (!NSPopoverKit::available()) {
    fw::MsgBox("Please update to Mac OS X 10.7 (Lion)");
    return;
  }

  myview = std::make_shared<NSViewKit>(0, 0, 180, 20);
  myslider = std::make_shared<MyNSSliderKit>(20, 0, 80, 20);
  mylabel = std::make_shared<NSTextViewKit>(120, 0, 140, 20);
  mylabel->text("1000 mS");
  mylabel->isEditable(false);
  mylabel->backgroundColor(NSColorKit::lightGrayColor());
  myslider->mylabel = mylabel;
  myslider->maxValue(5000);
  myslider->minValue(500);
  // 1000 matches the label's initial "1000 mS" and lies within the 500 to 5000 range.
  myslider->intValue(1000);
  myview->addSubview(myslider);
  myview->addSubview(mylabel);

  s = std::make_shared<NSStatusItemKit>();
  s->CreateMenu();
  s->HighlightMode(true);

  gpu_count = 0;
  // Counts answering indices 0 to 3; with 0 and 1 answering, gpu_count is 2, and statisticsQuery
  // then reads index 1.
  for (std::int64_t index = 0; index <= 3; ++index) {
    if (IORegistryKit::PerformanceStatistics(index) != nullptr) ++gpu_count;
  }

  auto statistics = reading::statisticsQuery();
  reading::currentValues(*statistics);
  // Peaks start at the first reading.
  maxGPUCLK = gpuclk;
  maxTemp = gputemp;
  // Must precede statusTitle, which reads Enc_load and dec_load.
  reading::activityFlags(*statistics);

  Pref::load();

  s->Title(reading::statusTitle(*statistics));

  m = std::make_shared<NSMenuKit>("");
  maxGPUvalues = newMenuEntry<MyCocoamenuitem>();
  maxGPUvalues->CreateMenuItem(reading::peakValuesText(), "");
  // 2 makes Event_Action reset the peaks; QuitMenu's 1 quits, and DisplayMenu's 10 does nothing.
  maxGPUvalues->ID = 2;
  m->addItem(maxGPUvalues);
  auto firstSeparator = newMenuEntry<NSMenuItemKit>();
  firstSeparator->CreateSeparator();
  m->addItem(firstSeparator);
  DisplayMenu = newMenuEntry<MyCocoamenuitem>();
  DisplayMenu->CreateMenuItem("", "");
  DisplayMenu->view(myview);
  DisplayMenu->ID = 10;
  m->addItem(DisplayMenu);
  auto secondSeparator = newMenuEntry<NSMenuItemKit>();
  secondSeparator->CreateSeparator();
  m->addItem(secondSeparator);
  QuitMenu = newMenuEntry<MyCocoamenuitem>();
  QuitMenu->CreateMenuItem("Quit", "");
  QuitMenu->ID = 1;
  m->addItem(QuitMenu);
  s->menu(m);

  auto window = Window1::instance();
  if (window == nullptr) throw fw::NilObjectException("the hidden window Window1 is missing");
  auto timer = window->Timer1();
  if (timer == nullptr) throw fw::NilObjectException("the refresh timer Timer1 is missing");
  // The timer runs at the interval the slider shows, not the 2000 ms it is made with.
  timer->setPeriod(myslider->intValue());
  timer->setEnabled(true);
}

void Kelvarin::Event_Close() {
  // Writes nothing when Open ended before the settings were read, or when they could not be.
  Pref::save();
  // Null when Open returned before creating the item.
  if (s == nullptr) return;
  s->Close();
  DelayKit::delay(0.2);
  s = nullptr;
}
