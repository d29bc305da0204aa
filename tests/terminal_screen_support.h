#pragma once

// A status item with a menu shaped like the program's (peak values, separator, slider view,
// separator, Quit) built straight from kit objects, and a terminal screen showing it, so the
// terminal's drawing and input can be checked without ncurses and without the program.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/ns_menu_kit.h"
#include "platform/kit/ns_status_item_kit.h"
#include "platform/kit/ns_view_kit.h"
#include "platform/linux/terminal/canvas.h"
#include "platform/linux/terminal/screen.h"

namespace testing_support {

// A menu item that counts its Actions and can run something in one.
class RecordingMenuItem : public NSMenuItemKit {
 public:
  using NSMenuItemKit::NSMenuItemKit;
  int actions = 0;
  std::function<void()> onAction;

 protected:
  void Action() override {
    ++actions;
    if (onAction) onAction();
  }
};

// A slider that records the value each Action saw.
class RecordingSlider : public NSSliderKit {
 public:
  using NSSliderKit::NSSliderKit;
  std::vector<std::int64_t> actions;

 protected:
  void Action() override { actions.push_back(intValue()); }
};

inline constexpr const char* sampleTitle =
    "Load:7%   Dec:N Enc:N  GPU/VRAM:2100/1000MHz  45C  35W  1200RPM";
inline constexpr const char* samplePeaks = "Max Temp: 45  Max CLK: 2100";

struct StatusMenu {
  StatusMenu(const StatusMenu&) = delete;
  StatusMenu& operator=(const StatusMenu&) = delete;
  StatusMenu() {
    view = std::make_shared<NSViewKit>(0, 0, 180, 20);
    slider = std::make_shared<RecordingSlider>(20, 0, 80, 20);
    label = std::make_shared<NSTextViewKit>(120, 0, 140, 20);
    label->text("1000 mS");
    label->isEditable(false);
    label->backgroundColor(NSColorKit::lightGrayColor());
    slider->maxValue(5000);
    slider->minValue(500);
    slider->intValue(1000);
    view->addSubview(slider);
    view->addSubview(label);

    peaks = std::make_shared<RecordingMenuItem>("", "");
    peaks->CreateMenuItem(samplePeaks, "");
    firstSeparator = std::make_shared<RecordingMenuItem>("", "");
    firstSeparator->CreateSeparator();
    sliderItem = std::make_shared<RecordingMenuItem>("", "");
    sliderItem->CreateMenuItem("", "");
    sliderItem->view(view);
    secondSeparator = std::make_shared<RecordingMenuItem>("", "");
    secondSeparator->CreateSeparator();
    quit = std::make_shared<RecordingMenuItem>("", "");
    quit->CreateMenuItem("Quit", "");

    menu = std::make_shared<NSMenuKit>("");
    for (const auto& entry : {peaks, firstSeparator, sliderItem, secondSeparator, quit})
      menu->addItem(entry);
    item = std::make_shared<NSStatusItemKit>();
    item->HighlightMode(true);
    item->Title(sampleTitle);
    item->menu(menu);
    items = {item};
  }

  // Entry indices in the menu.
  static constexpr int peaksEntry = 0;
  static constexpr int sliderEntry = 2;
  static constexpr int quitEntry = 4;

  std::shared_ptr<NSViewKit> view;
  std::shared_ptr<RecordingSlider> slider;
  std::shared_ptr<NSTextViewKit> label;
  std::shared_ptr<RecordingMenuItem> peaks;
  std::shared_ptr<RecordingMenuItem> firstSeparator;
  std::shared_ptr<RecordingMenuItem> sliderItem;
  std::shared_ptr<RecordingMenuItem> secondSeparator;
  std::shared_ptr<RecordingMenuItem> quit;
  std::shared_ptr<NSMenuKit> menu;
  std::shared_ptr<NSStatusItemKit> item;
  // What the status bar holds; tests may take the item out.
  std::vector<std::shared_ptr<NSStatusItemKit>> items;
  // The application menu bar's two untitled menus.
  std::vector<std::string> menuTitles{"", ""};

  platform_linux::terminal::Screen screen{platform_linux::terminal::Screen::Sources{
      [this] { return items; }, [this] { return menuTitles; }}};
};

}  // namespace testing_support
