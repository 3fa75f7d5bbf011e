// The tune's nominal time counted in samples of the sound output.
//
// Each wait is converted from the running nominal total, not on its own,
// so that at rates where a millisecond is not a whole number of samples
// (44100 Hz) every length and every onset still lands within one sample
// of its nominal place and the rounding never adds up.
#pragma once

#include <stdint.h>

struct SampleClock {
  uint32_t rate = 0;         // samples per second
  uint64_t nominal_ms = 0;   // sum of every wait so far
};

// The number of samples that the next `ms` milliseconds take.
uint64_t AdvanceSampleClock(SampleClock* clock, uint32_t ms);
