/*
 * Each timer tick takes one statistics reading and passes it to the reading helpers, raises the
 * stored peak clock and peak temperature when the app's current values exceed them, retitling the
 * peak-values item, and then retitles the status item from the same reading.
 */
#include "app/kelvarin.h"
#include "app/my_cocoa_menu_item.h"
#include "app/reading.h"
#include "platform/framework/exceptions.h"
#include "sampler/window1.h"

namespace {

// Sets the peak-values item's title from the peaks as they stand.
void showPeaks() {
  auto item = RequiredApp()->maxGPUvalues;
  if (item == nullptr) throw fw::NilObjectException("the peak-values menu item is missing");
  item->Title(reading::peakValuesText());
}

}  // namespace

void Window1::Timer1_Action(fw::Timer&) {
  auto statistics = reading::statisticsQuery();
  reading::currentValues(*statistics);
  // Strict comparison: a reading equal to the peak leaves the title alone, and if both peaks rise
  // in one tick the item is retitled twice.
  if (RequiredApp()->maxGPUCLK < RequiredApp()->gpuclk) {
    RequiredApp()->maxGPUCLK = RequiredApp()->gpuclk;
    showPeaks();
  }
  if (RequiredApp()->maxTemp < RequiredApp()->gputemp) {
    RequiredApp()->maxTemp = RequiredApp()->gputemp;
    showPeaks();
  }
  reading::activityFlags(*statistics);
  auto statusItem = RequiredApp()->s;
  if (statusItem == nullptr) throw fw::NilObjectException("the status item is missing");
  statusItem->Title(reading::statusTitle(*statistics));
}
