#pragma once

#include <memory>
#include <string>

#include "platform/framework/dictionary.h"

// One reading of the GPU statistics and the two texts made from it. Each operation asks App() for
// the application object and keeps nothing between calls; a failure ends it where it occurs.
namespace reading {

// The statistics of accelerator gpu_count - 1; raises NilObjectException when there are none.
std::shared_ptr<fw::Dictionary> statisticsQuery();

// Stores the core clock in gpuclk, then the temperature in gputemp.
void currentValues(const fw::Dictionary& statistics);

// Stores the encoder's flag in Enc_load, then the decoder's in dec_load ("Y" when a command
// counter is above zero, else "N").
void activityFlags(const fw::Dictionary& statistics);

// The status item's one-line title.
std::string statusTitle(const fw::Dictionary& statistics);

// "Max Temp: <maxTemp>  Max CLK: <maxGPUCLK>".
std::string peakValuesText();

}  // namespace reading
