#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <string_view>

#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "app/my_ns_slider_kit.h"
#include "platform/framework/runtime.h"
#include "platform/kit/kit_display.h"
#include "platform/kit/statistics_keys.h"
#include "platform/kit/memory_front_end.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; gcc ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Live heap bytes; under AddressSanitizer its own count, since freed blocks sit in its quarantine.
std::size_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Whether text matches shape, where '#' stands for a whole decimal number and '?' for Y or N.
// (std::regex would cost more than the tick it checks.)
bool hasShape(std::string_view text, std::string_view shape) {
  std::size_t at = 0;
  for (char expected : shape) {
    if (expected == '#') {
      if (at < text.size() && text[at] == '-') ++at;
      std::size_t digits = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == digits) return false;
    } else if (expected == '?') {
      if (at >= text.size() || (text[at] != 'Y' && text[at] != 'N')) return false;
      ++at;
    } else {
      if (at >= text.size() || text[at] != expected) return false;
      ++at;
    }
  }
  return at == text.size();
}

// Checks every title as it is set and keeps none, so the check itself does not grow.
class CheckingDisplay : public KitDisplay {
 public:
  void statusTitleSet(NSStatusItemKit&, const std::string& title) override {
    ++statusTitles;
    if (!hasShape(title, "Load:#%   Dec:? Enc:?  GPU/VRAM:#/#MHz  #C  #W  #RPM")) badTitle = title;
  }
  void menuItemTitleSet(NSMenuItemKit&, const std::string& title) override {
    if (!hasShape(title, "Max Temp: #  Max CLK: #")) badTitle = title;
  }

  long statusTitles = 0;
  std::string badTitle;
};

class Soak : public testing_support::ProgramTest {};

TEST_F(Soak, MillionTicksWithMenuAndSliderActionsKeepTitlesWellFormedAndHeapFlat) {
  CheckingDisplay display;
  kit::setDisplay(&display);
  source->set(0, testing_support::Reading{}.dictionary());
  auto app = std::make_shared<Kelvarin>();
  fw::runtime::registerApplication(app);
  app->raiseOpen();
  ASSERT_TRUE(frontEnd.errors.empty()) << frontEnd.errors.front();
  const std::int64_t period = app->myslider->intValue();

  constexpr long ticks = 1'000'000;
  constexpr long warmUp = 20'000;
  std::size_t heapAfterWarmUp = 0;
  for (long tick = 1; tick <= ticks; ++tick) {
    // A reading that wanders, with counters that switch the flags on and off.
    fw::Dictionary& statistics = source->at(0);
    statistics.set(keys::CoreClock, 200 + tick % 2200);
    statistics.set(keys::Temperature, 30 + tick % 70);
    statistics.set(keys::DeviceUtilization, tick % 101);
    statistics.set(keys::DecoderCommands, tick % 3 == 0 ? 5 : 0);
    statistics.set(keys::VceCommands, tick % 5 == 0 ? 1 : -1);
    source->forgetAsked();
    advance(std::chrono::milliseconds(period));
    if (tick % 1000 == 0) MemoryFrontEnd::choose(*app->maxGPUvalues);
    // Each slider move writes the settings file; fewer of them keep the run short.
    if (tick % 100'000 == 0) {
      MemoryFrontEnd::moveSlider(*app->myslider, period);
    }
    if (tick == warmUp) heapAfterWarmUp = liveHeapBytes();
  }

  EXPECT_EQ(display.statusTitles, ticks + 1);  // Open sets the first title
  EXPECT_EQ(display.badTitle, "");
  EXPECT_TRUE(frontEnd.errors.empty());
  // A leak of even a few bytes a tick would show as megabytes here.
  EXPECT_LT(liveHeapBytes(), heapAfterWarmUp + 64 * 1024);
}

}  // namespace
