/*
 * Turns one accelerator's statistics dictionary into fields on the application object and two
 * texts. currentValues and activityFlags write gpuclk, gputemp, Enc_load and dec_load, which
 * statusTitle and peakValuesText later read back, so the writers must run first. A missing key
 * raises KeyNotFoundException through Dictionary::value.
 */
#include "app/reading.h"

#include "app/kelvarin.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/text.h"
#include "platform/kit/io_registry_kit.h"
#include "platform/kit/statistics_keys.h"

namespace reading {

namespace {
// Assigned by count: gcc 12 at -O3 takes assigning a literal for an overlapping copy.
char flag(bool active) { return active ? 'Y' : 'N'; }
}  // namespace

std::shared_ptr<fw::Dictionary> statisticsQuery() {
  // With gpu_count 0 this is -1, and the error names index -1 plus any reason the kit gives.
  std::int64_t index = RequiredApp()->gpu_count - 1;
  auto statistics = IORegistryKit::PerformanceStatistics(index);
  if (statistics == nullptr) {
    std::string message =
        "no GPU statistics are available for accelerator index " + fw::text::str(index);
    const std::string reason = IORegistryKit::unavailableReason(index);
    if (!reason.empty()) message += ": " + reason;
    throw fw::NilObjectException(message);
  }
  return statistics;
}

void currentValues(const fw::Dictionary& statistics) {
  RequiredApp()->gpuclk = statistics.value(keys::CoreClock).toInt64();
  // A failure here leaves the new clock already stored in gpuclk.
  RequiredApp()->gputemp = statistics.value(keys::Temperature).toInt64();
}

void activityFlags(const fw::Dictionary& statistics) {
  // The second encoder queue is looked at only when the first shows no work.
  bool encoderActive = statistics.value(keys::VceCommands).toInt64() > 0 ||
                       statistics.value(keys::EncoderLowLatencyCommands).toInt64() > 0;
  RequiredApp()->Enc_load.assign(1, flag(encoderActive));
  RequiredApp()->dec_load.assign(1, flag(statistics.value(keys::DecoderCommands).toInt64() > 0));
}

std::string statusTitle(const fw::Dictionary& statistics) {
  // Example: utilization 37, Dec Y, Enc N, clocks 1200 and 800, 65 degrees, 90 W and 1500 RPM give
  // "Load:37%   Dec:Y Enc:N  GPU/VRAM:1200/800MHz  65C  90W  1500RPM".
  std::string title;
  // One reservation up front lets the appends grow the buffer fewer times.
  title.reserve(96);
  title += "Load:";
  title += statistics.value(keys::DeviceUtilization).toText();
  title += "% ";
  title += "  Dec:";
  title += RequiredApp()->dec_load;
  title += " Enc:";
  title += RequiredApp()->Enc_load;
  title += "  GPU/VRAM:";
  title += fw::text::str(RequiredApp()->gpuclk);
  title += "/";
  title += statistics.value(keys::MemoryClock).toText();
  title += "MHz  ";
  title += fw::text::str(RequiredApp()->gputemp);
  title += "C  ";
  title += statistics.value(keys::TotalPower).toText();
  title += "W  ";
  title += statistics.value(keys::FanSpeed).toText();
  title += "RPM";
  return title;
}

std::string peakValuesText() {
  std::string text = "Max Temp: ";
  text += fw::text::str(RequiredApp()->maxTemp);
  text += "  Max CLK: ";
  text += fw::text::str(RequiredApp()->maxGPUCLK);
  return text;
}

}  // namespace reading
