/*
 * Takes a wait's length as the difference of two rounded-down running totals.
 */
#include "platform/pc/sample_clock.h"

uint64_t AdvanceSampleClock(SampleClock* clock, uint32_t ms) {
  uint64_t before = clock->nominal_ms * clock->rate / 1000;
  clock->nominal_ms += ms;
  uint64_t after = clock->nominal_ms * clock->rate / 1000;
  return after - before;
}
